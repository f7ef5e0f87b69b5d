// SPDX-License-Identifier: Zlib
// CGrowArray / CStrArray: geometric growth, the kept elements and a failed
// growth that changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "support/StrArray.h"

namespace {

std::string Name(int i)
{
    return "file" + std::to_string(i) + ".txt";
}

// Checks the slots from the given index up to the capacity. Each must hold an empty text, not a
// null pointer, which EXPECT_STREQ would tell apart from "".
void ExpectEmptySlots(const CStrArray& array, uint32_t from)
{
    for (uint32_t i = from; i < array.m_capacity; ++i)
        EXPECT_STREQ(array[i].m_text, "") << "slot " << i;
}

TEST(GrowArrayTest, StartsWithTenEmptySlots)
{
    CStrArray array;
    EXPECT_EQ(array.m_count, 0u);
    EXPECT_EQ(array.m_capacity, 10u);
    ExpectEmptySlots(array, 0);
}

TEST(GrowArrayTest, AddDoublesTheCapacityAndKeepsTheElementsInOrder)
{
    CStrArray array;
    // Indexed by the number of elements before the addition: entry 10 belongs to the 11th element,
    // the first that does not fit into 10 slots.
    const uint32_t capacityAfter[] = {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, // 1st..10th
                                      20, 20, 20, 20, 20, 20, 20, 20, 20, 20, // 11th..20th
                                      40};                                    // 21st
    for (int i = 0; i < 21; ++i) {
        CStr element(Name(i).c_str());
        EXPECT_NE(array.Add(element), 0);
        element.Assign("changed"); // the array holds its own copy
        EXPECT_EQ(array.m_count, uint32_t(i + 1));
        EXPECT_EQ(array.m_capacity, capacityAfter[i]) << "after element " << i + 1;
        // The 11th addition has just moved the elements for the first time, so the order is
        // checked at once, and the nine new slots must be empty.
        if (i == 10) {
            for (int k = 0; k <= 10; ++k)
                EXPECT_STREQ(array[uint32_t(k)].m_text, Name(k).c_str());
            ExpectEmptySlots(array, 11);
        }
    }
    for (int k = 0; k < 21; ++k)
        EXPECT_STREQ(array[uint32_t(k)].m_text, Name(k).c_str());
    ExpectEmptySlots(array, 21);
}

// A result of 1 means that the array moved to larger storage, 0 that it stayed as it was.
struct SetSizeCase {
    uint32_t wanted;
    int result;
    uint32_t capacity;
};

TEST(GrowArrayTest, SetSizeAtLeastDoublesTheCapacity)
{
    // The new capacity is the larger of the wanted size and twice the old one: from 10 slots, 11
    // gives 20, but 21 gives 21.
    const SetSizeCase cases[] = {
        {0, 0, 10}, {9, 0, 10}, {10, 0, 10}, // never shrinks
        {11, 1, 20}, {20, 1, 20}, {21, 1, 21}, {105, 1, 105},
    };
    for (const SetSizeCase& c : cases) {
        SCOPED_TRACE(c.wanted);
        CStrArray array;
        array.Add(CStr("a"));
        array.Add(CStr("b"));
        CStr* storage = array.m_data;
        EXPECT_EQ(array.SetSize(c.wanted, 0), c.result);
        EXPECT_EQ(array.m_capacity, c.capacity);
        EXPECT_EQ(array.m_count, 2u);
        // The storage pointer must change exactly when growth is reported, so a refused call may
        // not reallocate either.
        EXPECT_EQ(array.m_data == storage, c.result == 0);
        EXPECT_STREQ(array[0].m_text, "a");
        EXPECT_STREQ(array[1].m_text, "b");
        ExpectEmptySlots(array, 2);
    }
}

struct FirstSlotCase {
    uint32_t wanted;
    uint32_t firstSlot;
    uint32_t kept; // old slots copied, from slot 0 on
};

TEST(GrowArrayTest, SetSizeMovesEveryOldSlotBehindTheFirstSlot)
{
    // Slots kept are those that fit behind the first slot, at most the old 10: with 20 wanted and
    // a first slot of 15, only 5 fit.
    const FirstSlotCase cases[] = {
        {20, 0, 10}, {20, 5, 10}, {20, 10, 10}, {20, 15, 5}, {20, 20, 0},
    };
    for (const FirstSlotCase& c : cases) {
        SCOPED_TRACE(c.firstSlot);
        CStrArray array;
        array.Add(CStr(Name(0).c_str()));
        // Slots above the count are copied too.
        for (uint32_t i = 1; i < 10; ++i)
            array[i].Assign(Name(int(i)).c_str());
        ASSERT_EQ(array.SetSize(c.wanted, c.firstSlot), 1);
        ASSERT_EQ(array.m_capacity, 20u);
        for (uint32_t i = 0; i < array.m_capacity; ++i) {
            // With a first slot of 15, slots 15 to 19 hold names 0 to 4 and the rest are empty.
            // Testing i against firstSlot first keeps the unsigned subtraction from wrapping
            // around.
            bool copied = i >= c.firstSlot && i - c.firstSlot < c.kept;
            EXPECT_STREQ(array[i].m_text, copied ? Name(int(i - c.firstSlot)).c_str() : "") << "slot " << i;
        }
        // Moving the slots leaves the count alone, even when the one counted element now lies
        // elsewhere.
        EXPECT_EQ(array.m_count, 1u);
    }
}

TEST(GrowArrayTest, AGrowthThatCannotBeHadChangesNothing)
{
    CStrArray array;
    for (int i = 0; i < 10; ++i)
        ASSERT_NE(array.Add(CStr(Name(i).c_str())), 0);
    CStr* storage = array.m_data;
    // The old elements would start past the new end.
    EXPECT_EQ(array.SetSize(20, 21), 0);
    EXPECT_EQ(array.m_count, 10u);
    EXPECT_EQ(array.m_capacity, 10u);
    EXPECT_EQ(array.m_data, storage);
    for (int i = 0; i < 10; ++i)
        EXPECT_STREQ(array[uint32_t(i)].m_text, Name(i).c_str());
    // The refused call must leave the array usable: the 11th element still doubles the capacity as
    // usual.
    EXPECT_NE(array.Add(CStr("still grows")), 0);
    EXPECT_EQ(array.m_capacity, 20u);
}

// Growing moves every element: with a fixed step, n additions would move
// n * n / 20 of them, with doubling fewer than 2 * n.
TEST(GrowArrayTest, ManyElementsMoveOnlyAFewTimes)
{
    CStrArray array;
    int reallocations = 0;
    for (int i = 0; i < 100000; ++i) {
        CStr* storage = array.m_data;
        ASSERT_NE(array.Add(CStr(Name(i).c_str())), 0);
        reallocations += array.m_data != storage;
    }
    EXPECT_EQ(array.m_count, 100000u);
    // Doubling from 10 reaches 81920 slots after 13 growths and 163840 after 14, the first
    // capacity that holds 100000 elements and still below the 200000 checked next.
    EXPECT_LE(reallocations, 14);
    EXPECT_LT(array.m_capacity, 200000u);
    // A sample at steps of 997 finds misplaced elements across the whole range without comparing
    // every one.
    for (int i = 0; i < 100000; i += 997)
        ASSERT_STREQ(array[uint32_t(i)].m_text, Name(i).c_str());
}

} // namespace
