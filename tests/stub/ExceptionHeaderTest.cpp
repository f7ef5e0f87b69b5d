// SPDX-License-Identifier: Zlib
// The Windows stub allocates its exceptions itself (StubStartWindows.cpp),
// each behind a header that the C++ runtime fills in: the header must be
// the size that the runtime takes it to be. The runtime tells: it returns
// the header of an object that it sets up as an exception.
#include <gtest/gtest.h>

#include <cxxabi.h>
#include <stddef.h>
#include <typeinfo>

#include "platform/ExceptionHeader.h"

TEST(ExceptionHeader, HasTheRuntimesSize)
{
    void* object = __cxxabiv1::__cxa_allocate_exception(sizeof(int));
    void* header = __cxxabiv1::__cxa_init_primary_exception(
        object, const_cast<std::type_info*>(&typeid(int)), nullptr);
    EXPECT_EQ(static_cast<char*>(object) - static_cast<char*>(header),
              static_cast<ptrdiff_t>(sizeof(CCountedHeader)));
    __cxxabiv1::__cxa_free_exception(object);
}
