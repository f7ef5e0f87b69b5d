// The programs under test, as built: the packaging tool, the native stub
// and the sample setup program (paths given by the build).
#pragma once

namespace tooltest {

inline const char* MkPackagePath() { return MKPACKAGE_PATH; }
inline const char* StubPath() { return SFX_STUB_PATH; }
inline const char* SetupPath() { return SFX_SETUP_PATH; }

} // namespace tooltest
