// SPDX-License-Identifier: Zlib
// The platform calls as the stub uses them, each held to what the stub
// relies on. The same file runs natively against our POSIX layer and under
// Wine against the system's own calls, so that it decides whether the
// layer behaves as Windows does.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#ifdef _WIN32
#include <aclapi.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "fs/File.h"
#include "fs/FileIo.h"
#include "harness/ScratchFolder.h"
#include "harness/TestFiles.h"
#include "platform/FaultInjection.h"
#include "platform/FileSystem.h"
#include "platform/FolderWalk.h"
#include "platform/MessageBox.h"
#include "platform/ModuleImage.h"
#include "platform/Platform.h"
#include "platform/Process.h"

using namespace sfxtest;

namespace {

// Holds the platform wrappers to fixed results: a test works in a scratch folder or on the running
// program, makes the calls, and compares their return values and failure codes with what the
// harness helpers then find on disk. Differences between systems are handled by kWindows where
// both branches compile, by the preprocessor where they can't, and by UnderWine and MakeLink where
// a check must be left out at run time. Current folder, environment, standard error and call
// counters belong to the whole process, so the tests that change them put them back for those that
// follow.
const bool kWindows = PATH_SEPARATOR == '\\';

// An empty string stands for failure, which callers must check before they take the path apart.
std::string ModulePath()
{
    char buffer[PATH_BUFFER_SIZE];
    return GetModuleImagePath(buffer, sizeof(buffer)) ? std::string(buffer) : std::string();
}

std::string ChildProgram()
{
    // The folder is cut just after the last separator, so /t/bin/Tests gives /t/bin/ and the child
    // is looked for beside the test program. Without a separator rfind returns npos, adding 1
    // wraps it to 0, and the bare name is left.
    std::string self = ModulePath();
    std::string folder = self.substr(0, self.rfind(PATH_SEPARATOR) + 1);
    return folder + (kWindows ? "ContractChild.exe" : "ContractChild");
}

// A null value removes the variable. On Windows an empty value given to _putenv_s does the same,
// so there a variable can't be set to nothing through this helper.
void SetVariable(const char* name, const char* value)
{
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

std::string CurrentFolder()
{
    char buffer[PATH_BUFFER_SIZE];
    return GetCurrentFolder(buffer, sizeof(buffer)) ? std::string(buffer) : std::string();
}

// Whether this runs under Wine, which differs from Windows where a test
// says so.
bool UnderWine()
{
#ifdef _WIN32
    // ntdll.dll is loaded in every Windows process, and GetModuleHandleA takes no reference, so
    // there is nothing to release. The export is one that Wine adds.
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

// Wine's links are the Unix system's own, which its calls follow and never
// report as reparse points: what Windows does with a link is not to be
// seen there.
const char kWineLinks[] = "Wine follows its symbolic links and reports none as a reparse point";

// A symbolic link at link that leads to target; false where the system
// will not make one (Windows without the privilege).
bool MakeLink(const std::string& target, const std::string& link, bool folder)
{
#ifdef _WIN32
    const DWORD kAllowUnprivileged = 2; // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    // Windows keeps links to files and links to folders apart, so the caller has to say which the
    // target is, even for a target that doesn't exist. POSIX has one kind and ignores the flag.
    return CreateSymbolicLinkA(link.c_str(), target.c_str(), (folder ? 1 : 0) | kAllowUnprivileged) != 0;
#else
    (void)folder;
    return symlink(target.c_str(), link.c_str()) == 0;
#endif
}

TEST(PlatformContract, ModuleImageIsTheRunningProgram)
{
    std::string self = ModulePath();
    ASSERT_FALSE(self.empty());
    EXPECT_TRUE(IsFile(self)) << self;
    EXPECT_NE(self.find(PATH_SEPARATOR), std::string::npos) << "a full path";
    EXPECT_TRUE(IsModuleImagePath(self.c_str()));
    // One character more than the real path must not match, which rules out a comparison by
    // prefix.
    EXPECT_FALSE(IsModuleImagePath((self + "x").c_str()));
    char small[8];
    EXPECT_FALSE(GetModuleImagePath(small, sizeof(small))) << "a path cut short is no path";

    // What is opened is the program's own file.
    bool notImage = true;
    // The flag starts as true, so the check below passes only if the call itself clears it. The
    // CFile closes the handle when the test ends.
    CFile image(OpenModuleImage(self.c_str(), &notImage));
    ASSERT_TRUE(image.IsOpen());
    EXPECT_FALSE(notImage);
    EXPECT_EQ(uint64_t(GetFileLength(image.Get())), ReadFile(self).size());
    unsigned char head[2];
    ASSERT_TRUE(ReadExactly(image.Get(), head, 2, 0));
    if (kWindows) {
        EXPECT_EQ(std::string(reinterpret_cast<char*>(head), 2), "MZ");
    }
}

TEST(PlatformContract, TempFolderEndsWithASeparator)
{
    char buffer[PATH_BUFFER_SIZE];
    uint32_t length = GetTempFolder(buffer, sizeof(buffer));
    ASSERT_GT(length, 0u);
    // The returned length leaves out the terminating zero, so the last character sits at length -
    // 1, where the separator is expected.
    EXPECT_EQ(strlen(buffer), size_t(length));
    EXPECT_EQ(buffer[length - 1], PATH_SEPARATOR);
    EXPECT_TRUE(IsDirectory(buffer)) << buffer;
    char tiny[2] = {'k', 0};
    EXPECT_EQ(GetTempFolder(tiny, sizeof(tiny)), 0u) << "too small: no path at all";
}

TEST(PlatformContract, AttributesTellFoldersFromFilesAndNamesFromNothing)
{
    ScratchFolder scratch;
    WriteFile(scratch / "file.txt", "x");
    uint32_t folder = GetPathAttributes(scratch.Path().c_str());
    uint32_t file = GetPathAttributes((scratch / "file.txt").c_str());
    // Both values are checked before their bits are tested: INVALID_FILE_ATTRIBUTES has all bits
    // set, so a failed call would otherwise pass for a folder.
    ASSERT_NE(folder, INVALID_FILE_ATTRIBUTES);
    ASSERT_NE(file, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(folder & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(file & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetPathAttributes((scratch / "missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetPathAttributes((scratch / "missing/deeper").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetPathAttributes(""), INVALID_FILE_ATTRIBUTES);

    EXPECT_TRUE(NameExists((scratch / "file.txt").c_str()));
    EXPECT_TRUE(NameExists(scratch.Path().c_str()));
    EXPECT_FALSE(NameExists((scratch / "missing").c_str()));
    if (!UnderWine() && MakeLink(scratch / "nowhere", scratch / "dangling", false)) {
        EXPECT_TRUE(NameExists((scratch / "dangling").c_str())) << "a link is not followed";
    }

    CFileIdentity a, b;
    EXPECT_TRUE(GetFolderIdentity(scratch.Path().c_str(), &a));
    // The same folder under another spelling, with a final dot, so a comparison of path text would
    // tell the two apart while their identities must agree.
    EXPECT_TRUE(GetFolderIdentity((scratch.Path() + PATH_SEPARATOR + ".").c_str(), &b));
    EXPECT_TRUE(a == b) << "one folder, one identity";
    EXPECT_FALSE(GetFolderIdentity((scratch / "file.txt").c_str(), &b));
}

TEST(PlatformContract, TextCallsCountAndAppend)
{
    EXPECT_EQ(lstrlenA(nullptr), 0);
    EXPECT_EQ(lstrlenA(""), 0);
    // The letter a takes one byte and the accented e two, which makes 3.
    EXPECT_EQ(lstrlenA("a\xC3\xA9"), 3) << "bytes, not characters";
    char buffer[16] = "ab";
    EXPECT_EQ(lstrcatA(buffer, "cd"), buffer);
    EXPECT_STREQ(buffer, "abcd");

    EXPECT_EQ(_strcmpi("Setup.EXE", "setup.exe"), 0);
    // This order exists only with case folded: as raw bytes a is 0x61 and B is 0x42, and the
    // result would be reversed.
    EXPECT_LT(_strcmpi("a", "B"), 0);
    EXPECT_GT(_strcmpi("b", "A"), 0);
    EXPECT_LT(_strcmpi("ab", "abc"), 0);
    // Only ASCII letters fold: other bytes compare as they are.
    EXPECT_NE(_strcmpi("\xC3\xA9", "\xC3\x89"), 0);
}

TEST(PlatformContract, CurrentFolderChangesAndComesBack)
{
    ScratchFolder scratch;
    std::string saved = CurrentFolder();
    ASSERT_FALSE(saved.empty());
    ASSERT_TRUE(SetCurrentFolder(scratch.Path().c_str()));
    // Compared as text, so the scratch folder's path has to be in the very form in which the
    // system reports the current folder.
    EXPECT_EQ(CurrentFolder(), scratch.Path());
    char small[4];
    EXPECT_FALSE(GetCurrentFolder(small, sizeof(small))) << "no cut path the stub could take for a saved one";
    EXPECT_FALSE(SetCurrentFolder((scratch / "missing").c_str()));
    EXPECT_TRUE(SetCurrentFolder(saved.c_str()));
    EXPECT_EQ(CurrentFolder(), saved);
}

TEST(PlatformContract, FilesAreCreatedNewReadAtOffsetsAndWrittenInOrder)
{
    ScratchFolder scratch;
    const std::string path = scratch / "file.bin";
    FileFailure why = FILE_FAILED;
    {
        // The inner block limits the handle's life. The file is closed, and the result of closing
        // checked, before its content is read back by name.
        CFile file(CreateNewFile(path.c_str(), 0644, &why));
        ASSERT_TRUE(file.IsOpen());
        EXPECT_TRUE(WriteAll(file.Get(), "abc", 3, &why));
        // The second write carries on where the first ended: 3 bytes and then 4 give the 7 that
        // the length check below expects.
        EXPECT_TRUE(WriteAll(file.Get(), "defg", 4, &why));
        CFileInfo info;
        ASSERT_TRUE(QueryFile(file.Get(), &info));
        EXPECT_TRUE(info.m_regular);
        EXPECT_FALSE(info.m_folder);
        EXPECT_TRUE(file.Close());
    }
    EXPECT_EQ(ReadFile(path), "abcdefg");
    // Never over an existing name.
    EXPECT_EQ(CreateNewFile(path.c_str(), 0644, &why), NO_FILE);
    EXPECT_EQ(why, FILE_EXISTS);
    // A missing parent folder is reported as FILE_MISSING, apart from the FILE_EXISTS of a name
    // already taken. Callers can tell the two by the code alone.
    EXPECT_EQ(CreateNewFile((scratch / "missing/file").c_str(), 0644, &why), NO_FILE);
    EXPECT_EQ(why, FILE_MISSING);

    CFile file(OpenForReading(path.c_str(), &why));
    ASSERT_TRUE(file.IsOpen());
    char buffer[8] = {0};
    uint32_t got = 0;
    // The arguments are a size of 3 and then an offset of 4, which gives bytes 4 to 6 of abcdefg.
    // The next read goes back to offset 1, so a read that relied on the file's moving position
    // would show.
    EXPECT_TRUE(ReadAt(file.Get(), buffer, 3, 4, &got));
    EXPECT_EQ(std::string(buffer, got), "efg");
    EXPECT_TRUE(ReadAt(file.Get(), buffer, 3, 1, &got));
    EXPECT_EQ(std::string(buffer, got), "bcd") << "each read at its own offset";
    // Offset 7 equals the length. Reading there succeeds with a count of 0, so a caller must look
    // at the count and not only at the result to notice the end.
    EXPECT_TRUE(ReadAt(file.Get(), buffer, 3, 7, &got));
    EXPECT_EQ(got, 0u) << "the end reads nothing";
    EXPECT_EQ(GetFileLength(file.Get()), 7);
    // Closed before the same file is opened for writing, which Windows may refuse while another
    // handle is open.
    file.Close();

    CFile emptied(OverwriteFile(path.c_str(), &why));
    ASSERT_TRUE(emptied.IsOpen());
    EXPECT_TRUE(emptied.Close());
    EXPECT_EQ(ReadFile(path), "");

    EXPECT_EQ(OpenForReading((scratch / "missing").c_str(), &why), NO_FILE);
    EXPECT_EQ(why, FILE_MISSING);
    EXPECT_EQ(OpenForReading(scratch.Path().c_str(), &why), NO_FILE);
    EXPECT_EQ(why, FILE_NOT_PLAIN) << "a folder is no file to read";
}

TEST(PlatformContract, NoFileIsMadeOrEmptiedThroughALink)
{
    ScratchFolder scratch;
    WriteFile(scratch / "target.txt", "theirs");
    if (UnderWine())
        GTEST_SKIP() << kWineLinks;
    if (!MakeLink(scratch / "target.txt", scratch / "link.txt", false))
        GTEST_SKIP() << "this system makes no symbolic links here";
    FileFailure why = FILE_FAILED;
    EXPECT_EQ(CreateNewFile((scratch / "link.txt").c_str(), 0644, &why), NO_FILE);
    EXPECT_EQ(why, FILE_EXISTS);
    // Whether this open succeeds is left open on purpose. The rule tested is only that the file
    // behind the link keeps its content.
    CFile replaced(OverwriteFile((scratch / "link.txt").c_str(), &why));
    replaced.Close();
    EXPECT_EQ(ReadFile(scratch / "target.txt"), "theirs");
}

// Names beyond ASCII mean the same characters on every system: on Windows
// through the wide calls, whatever the ANSI code page.
TEST(PlatformContract, Utf8NamesAreTheirCharacters)
{
    ScratchFolder scratch;
    const std::string name = scratch / "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF\xE8\xA1\xA8"; // データ表
    EXPECT_EQ(MakeFolder(name.c_str()), 0);
    EXPECT_TRUE(GetPathAttributes(name.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    const std::string file = name + PATH_SEPARATOR + "\xC3\xA9t\xC3\xA9.txt";
    FileFailure why;
    CFile created(CreateNewFile(file.c_str(), 0644, &why));
    ASSERT_TRUE(created.IsOpen());
    created.Close();
    // An equality and not a test of one bit: a plain new file must report FILE_ATTRIBUTE_NORMAL
    // and nothing beside it.
    EXPECT_EQ(GetPathAttributes(file.c_str()), uint32_t(FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeletePath(file.c_str()));
    // The file inside had to go first, since RemoveFolder takes empty folders only.
    EXPECT_TRUE(RemoveFolder(name.c_str()));
    EXPECT_FALSE(NameExists(name.c_str()));
}

// Each limit is tried from both sides. On Windows the three characters of the root and 256 more
// make 259, which with the terminating zero is exactly the 260 of MAX_PATH; one more is refused.
TEST(PlatformContract, PathLimitIsTheSystems)
{
    const std::string root = kWindows ? "C:\\" : "/";
    if (kWindows) {
        // MAX_PATH counts UTF-16 units, not bytes.
        EXPECT_TRUE(FitsPathLimit((root + std::string(256, 'a')).c_str()));
        EXPECT_FALSE(FitsPathLimit((root + std::string(257, 'a')).c_str()));
        std::string japanese;
        for (int i = 0; i < 200; ++i)
            japanese += "\xE3\x83\x87"; // 600 bytes, 200 units
        // 203 units fit, although the 603 bytes would be far over the limit if bytes were counted.
        EXPECT_TRUE(FitsPathLimit((root + japanese).c_str()));
    } else {
        // Two names of 255 bytes each are accepted, so the limit of 255 holds for each name
        // between separators and not for their sum.
        EXPECT_TRUE(FitsPathLimit((root + std::string(255, 'a') + "/" + std::string(255, 'b')).c_str()));
        EXPECT_FALSE(FitsPathLimit((root + std::string(256, 'a')).c_str())) << "NAME_MAX";
        std::string deep;
        // Builds a path of exactly 4094 bytes from short names, so that only the total length can
        // matter. Forty rounds add 101 bytes each and reach 4040; the last adds a slash and 53
        // letters. Since the size is at most 4093 inside the loop, the subtraction can't wrap.
        while (deep.size() < 4094)
            deep += "/" + std::string(std::min<size_t>(100, 4093 - deep.size()), 'd');
        EXPECT_TRUE(FitsPathLimit(deep.c_str())) << deep.size();
        EXPECT_FALSE(FitsPathLimit((deep + "/xx").c_str())) << "PATH_MAX";
    }
}

TEST(PlatformContract, DeletingAndRemovingTakeWhatTheyAreFor)
{
    ScratchFolder scratch;
    WriteFile(scratch / "file.txt", "x");
    scratch.Make("folder");
    scratch.Make("full");
    WriteFile(scratch / "full/file.txt", "x");
    EXPECT_TRUE(DeletePath((scratch / "file.txt").c_str()));
    EXPECT_FALSE(PathExists(scratch / "file.txt"));
    EXPECT_FALSE(DeletePath((scratch / "file.txt").c_str()));
    // The two calls don't stand in for each other: DeletePath refuses even an empty folder, and
    // RemoveFolder below refuses a file. A folder with content is refused too, and its content
    // stays.
    EXPECT_FALSE(DeletePath((scratch / "folder").c_str()));
    EXPECT_TRUE(IsDirectory(scratch / "folder"));
    EXPECT_TRUE(RemoveFolder((scratch / "folder").c_str()));
    EXPECT_FALSE(PathExists(scratch / "folder"));
    EXPECT_FALSE(RemoveFolder((scratch / "full").c_str()));
    EXPECT_TRUE(IsFile(scratch / "full/file.txt"));
    EXPECT_FALSE(RemoveFolder((scratch / "missing").c_str()));
    EXPECT_FALSE(RemoveFolder((scratch / "full/file.txt").c_str()));
}

// Success is 0 and failure -1, as with mkdir. A folder that is already there counts as a failure,
// so 0 tells the caller that this call made it, and missing parents are not made along the way.
TEST(PlatformContract, MakeFolderMakesNewFoldersOnly)
{
    ScratchFolder scratch;
    EXPECT_EQ(MakeFolder((scratch / "new").c_str()), 0);
    EXPECT_TRUE(IsDirectory(scratch / "new"));
    EXPECT_EQ(MakeFolder((scratch / "new").c_str()), -1);
    EXPECT_EQ(MakeFolder((scratch / "missing/new").c_str()), -1);
    EXPECT_EQ(MakePrivateFolder((scratch / "private").c_str()), 0);
    EXPECT_TRUE(IsDirectory(scratch / "private"));
    EXPECT_EQ(MakePrivateFolder((scratch / "private").c_str()), -1);
    WriteFile(scratch / "file", "x");
    EXPECT_EQ(MakePrivateFolder((scratch / "file").c_str()), -1);
}

#ifdef _WIN32
// The private folder's access list as the system reads it back: protected
// from what the temporary directory passes on, full control for the user,
// SYSTEM and the Administrators only, inherited by what is made inside.
TEST(PlatformContract, PrivateFolderHasAProtectedAccessListOfItsOwn)
{
    ScratchFolder scratch;
    const std::string folder = scratch / "private";
    ASSERT_EQ(MakePrivateFolder(folder.c_str()), 0);
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The access list points into the descriptor and is not freed by itself. LocalFree on the
    // descriptor ends both, so it comes after the last use of the list, and also before the skip,
    // which returns from the test.
    ASSERT_EQ(GetNamedSecurityInfoA(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                                    nullptr, &descriptor),
              DWORD(ERROR_SUCCESS));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    if (UnderWine()) {
        // Wine keeps no access list of its own for a file: it maps the one
        // given to the Unix mode, which gives others nothing.
        LocalFree(descriptor);
        GTEST_SKIP() << "Wine keeps a folder's access list only as its Unix mode";
    }
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited from the temporary directory";
    ASSERT_NE(acl, nullptr);
    EXPECT_EQ(acl->AceCount, 3);
    unsigned char system[SECURITY_MAX_SID_SIZE], admins[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(system);
    ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size));
    // CreateWellKnownSid writes the length it used back into size, so the full buffer size has to
    // be set again for the second call.
    size = sizeof(admins);
    ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size));
    int systemAces = 0, adminAces = 0;
    for (WORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(acl, i, &ace));
        ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        // Other flags are masked away first; both inheritance flags must be set, one for files and
        // one for folders made inside.
        EXPECT_EQ(allowed->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
                  OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        EXPECT_EQ(allowed->Mask & FILE_ALL_ACCESS, DWORD(FILE_ALL_ACCESS));
        // The SID is stored inside the entry itself, beginning at SidStart, so the address of that
        // field is the SID.
        PSID sid = &allowed->SidStart;
        systemAces += EqualSid(sid, system) ? 1 : 0;
        adminAces += EqualSid(sid, admins) ? 1 : 0;
    }
    // Counted over the whole list, so the order of the entries is free but a doubled or absent one
    // shows.
    EXPECT_EQ(systemAces, 1);
    EXPECT_EQ(adminAces, 1);
    LocalFree(descriptor);
}
#else
TEST(PlatformContract, PrivateFolderIsTheUsersAlone)
{
    ScratchFolder scratch;
    const std::string folder = scratch / "private";
    ASSERT_EQ(MakePrivateFolder(folder.c_str()), 0);
    struct stat status;
    ASSERT_EQ(stat(folder.c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also holds, leaving the permissions to
    // compare.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}
#endif

// The clean-up's walk: levels entered one at a time, only real folders
// the caller accepts, names deleted inside the folder entered, links
// deleted as links and never followed.
struct WalkContext {
    // The identities that Accept lets through. The walk gets this only as an untyped pointer, so
    // the object must outlive every CFolderWalk that was given it.
    std::vector<CFileIdentity> accepted;
};

// The callback the walk asks about a folder. It compares identities and not names, so another
// folder put under an accepted name is still refused.
bool Accept(const CFileIdentity& identity, void* context)
{
    for (const CFileIdentity& one : static_cast<WalkContext*>(context)->accepted)
        if (one == identity)
            return true;
    return false;
}

TEST(PlatformContract, FolderWalkEntersOnlyAcceptedFoldersAndFollowsNoLink)
{
    ScratchFolder scratch;
    scratch.Make("root/a/b");
    scratch.Make("root/c"); // made now, so that no identity of a folder removed below comes back
    WriteFile(scratch / "root/c/file.txt", "unknown");
    scratch.Make("outside");
    WriteFile(scratch / "root/a/b/file.txt", "ours");
    WriteFile(scratch / "outside/file.txt", "theirs");
    WriteFile(scratch / "outside/keep.txt", "theirs");
    WalkContext context;
    CFileIdentity id;
    // Only a and a/b are accepted. The root's identity is handed to the walk separately, and c is
    // left out so that the second part has a real folder to be refused.
    for (const char* folder : {"root/a", "root/a/b"}) {
        ASSERT_TRUE(GetFolderIdentity((scratch / folder).c_str(), &id));
        context.accepted.push_back(id);
    }
    CFileIdentity rootIdentity;
    ASSERT_TRUE(GetFolderIdentity((scratch / "root").c_str(), &rootIdentity));
    const std::string sep(1, PATH_SEPARATOR);
    // False under Wine or where no link can be made, in which case only the link checks are left
    // out and the rest of the walk is still tested.
    bool linked = !UnderWine() && MakeLink(scratch / "outside", scratch / "root/a/link", true);
    {
        CFolderWalk walk((scratch / "root").c_str(), rootIdentity, Accept, &context);
        EXPECT_TRUE(walk.Enter(("a" + sep + "b").c_str()));
        EXPECT_TRUE(walk.DeleteHere("file.txt"));
        EXPECT_FALSE(walk.DeleteHere("file.txt"));
        // Enter takes its path from the root and not from the folder entered last, so this goes
        // from a/b back up to a. From there b can be removed, as its only file is already gone.
        EXPECT_TRUE(walk.Enter("a"));
        EXPECT_TRUE(walk.RemoveFolderHere("b"));
        EXPECT_FALSE(walk.Enter(("a" + sep + "missing").c_str()));
        if (linked) {
            EXPECT_FALSE(walk.Enter(("a" + sep + "link").c_str())) << "a link is never entered";
            // The Enter calls just before have failed, so a is entered afresh before a name inside
            // it is removed.
            EXPECT_TRUE(walk.Enter("a"));
            EXPECT_TRUE(walk.RemoveFolderHere("link")) << "a link in a folder's place goes as a link";
        }
    }
    EXPECT_EQ(ReadFile(scratch / "outside/file.txt"), "theirs");
    EXPECT_EQ(ReadFile(scratch / "outside/keep.txt"), "theirs");
    EXPECT_FALSE(PathExists(scratch / "root/a/b"));
    EXPECT_FALSE(PathExists(scratch / "root/a/link"));

    // A folder not accepted is not entered; a root of another identity is
    // not even opened.
    {
        CFolderWalk walk((scratch / "root").c_str(), rootIdentity, Accept, &context);
        EXPECT_FALSE(walk.Enter("c"));
        // With c refused the walk must not act anywhere. The file that c holds has this very name,
        // and the check after the block finds it still there.
        EXPECT_FALSE(walk.DeleteHere("file.txt"));
        CFolderWalk other((scratch / "outside").c_str(), rootIdentity, Accept, &context);
        // An empty path means the root itself. It fails because the folder opened is outside while
        // the identity expected is that of root.
        EXPECT_FALSE(other.Enter(""));
    }
    EXPECT_TRUE(IsFile(scratch / "root/c/file.txt"));
}

TEST(PlatformContract, TheProcessIdIsOurOwn)
{
#ifdef _WIN32
    EXPECT_EQ(GetCurrentProcessId(), DWORD(_getpid()));
#else
    EXPECT_EQ(GetCurrentProcessId(), DWORD(getpid()));
#endif
}

// The stub's launch: the program by its full path with no arguments, the
// current directory the caller's (which the stub has set to the program's
// folder), the environment inherited; the wait lasts until the program has
// ended, and tells its exit code.
TEST(PlatformContract, ProgramStartsInTheCurrentFolderAndIsWaitedFor)
{
    ScratchFolder scratch;
    std::string program = ChildProgram();
    ASSERT_TRUE(IsFile(program)) << program;
    std::string saved = CurrentFolder();
    ASSERT_TRUE(SetCurrentFolder(scratch.Path().c_str()));

    // Set before the start because the child inherits the environment as it is at that moment, and
    // removed afterwards so that no later child sleeps.
    SetVariable("CONTRACT_CHILD_SLEEP", "1");
    CStartRequest request = {program.c_str(), "ContractChild", nullptr, nullptr};
    CStartedProcess process;
    auto start = std::chrono::steady_clock::now();
    StartResult started = StartProgram(request, &process);
    // The folder and the variable are put back before the result is asserted, as a failed
    // assertion leaves the test at once and would carry both into the next one.
    SetCurrentFolder(saved.c_str());
    SetVariable("CONTRACT_CHILD_SLEEP", nullptr);
    ASSERT_EQ(started, START_OK);
    CProgramEnd end = WaitForProgram(&process);
    auto waited = std::chrono::steady_clock::now() - start;

    // The child sleeps 1000 ms and the clock started before the launch, so 900 leaves room for
    // coarse timers while a wait that returns early still fails.
    EXPECT_GE(waited, std::chrono::milliseconds(900)) << "the wait ended before the program did";
    // The child returns 7 only once its report is written and closed, and 2 when something fails,
    // so this also vouches for the file read next.
    EXPECT_EQ(end.m_exitCode, 7);
    EXPECT_EQ(end.m_signal, 0);
    std::string report = ReadFile(scratch / "child-ran.txt");
    // The 1 is the child's argc, which counts the program's own name and so means that nothing
    // else was passed.
    EXPECT_EQ(report, scratch.Path() + "\n1\n") << "its current directory, and no argument";
}

TEST(PlatformContract, WhatIsNoProgramDoesNotStart)
{
    ScratchFolder scratch;
    // The execute permission is set so that on POSIX the content, and not a missing permission, is
    // what keeps the file from starting.
    WriteFile(scratch / "text.exe", "not a program\n", 0755);
    scratch.Make("folder.exe");
    for (const std::string& path : {scratch / "missing.exe", scratch / "text.exe", scratch / "folder.exe"}) {
        SCOPED_TRACE(path);
        CStartRequest request = {path.c_str(), "x.exe", nullptr, nullptr};
        CStartedProcess process;
        EXPECT_NE(StartProgram(request, &process), START_OK);
    }
}

// A start that the table makes fail is a failure like any other, and the
// calls are counted by kind.
TEST(PlatformContract, TheCallTableCountsAndFails)
{
    ScratchFolder scratch;
    StartCountingCalls();
    WriteFile(scratch / "file.txt", "x");
    CFile file(OpenForReading((scratch / "file.txt").c_str()));
    EXPECT_TRUE(file.IsOpen());
    // The count is 1 although WriteFile has also opened the file: the harness helper doesn't go
    // through the counted calls.
    EXPECT_EQ(GetCallCount(CALL_OPEN), 1u);
    // The 1 is counted from here and not from StartCountingCalls: one open has already happened,
    // and it is the next that fails. The file does exist, so FILE_MISSING can come only from the
    // table.
    FailCall(CALL_OPEN, 1, FILE_MISSING);
    FileFailure why = FILE_FAILED;
    EXPECT_EQ(OpenForReading((scratch / "file.txt").c_str(), &why), NO_FILE);
    EXPECT_EQ(why, FILE_MISSING);
    CFile again(OpenForReading((scratch / "file.txt").c_str()));
    EXPECT_TRUE(again.IsOpen()) << "only the one call fails";
    // The opens are one before the failure, the failed one and one after it. A call made to fail
    // is counted too, and FailCall doesn't reset the count.
    EXPECT_EQ(GetCallCount(CALL_OPEN), 3u);
    EXPECT_STREQ(GetSystemCallName(CALL_WRITE), "write");
    EXPECT_EQ(FindSystemCall("spawn"), int(CALL_SPAWN));
    // Counting is switched off again, since the table outlives this test.
    StopCountingCalls();
}

#ifndef _WIN32
// The POSIX form of the error box: one line on stderr per message, with
// no empty line after a text that ends its own, and every control
// character and byte that is no UTF-8 escaped, so that no name can drive
// the terminal.
TEST(PlatformContract, ErrorBoxWritesOneSafeLinePerMessageOnStderr)
{
    ScratchFolder scratch;
    const std::string path = scratch / "stderr.txt";
    // Text still buffered is written out first, or it would end up in the file. The same flush
    // before descriptor 2 is put back keeps the messages from reaching the real standard error.
    fflush(stderr);
    int saved = dup(2);
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    dup2(file, 2);
    close(file);
    ShowErrorBox("Can not get file name.\n", "Error");
    ShowErrorBox("Archive is bad or corrupted.\nCan not get file info.", "Error");
    // The percent signs must come out as they are, which they would not if the text were used as a
    // format string.
    ShowErrorBox("100% %s", "Error");
    ShowErrorBox("", "Error");
    ShowErrorBox("File \x1b[2K\rOK\x07 is bad or corrupted.", "Error");
    // The literal is split because a hex escape takes every hex digit after it, and 31 would join
    // the 9B. C2 9B is well-formed UTF-8 for a control character and FF is never valid, so both
    // are escaped byte by byte, while the accented and Japanese letters pass unchanged.
    ShowErrorBox("File a\xC2\x9B" "31m \xFF caf\xC3\xA9 \xE3\x83\x87.", "Error");
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    EXPECT_EQ(ReadFile(path), "Error: Can not get file name.\n"
                              "Error: Archive is bad or corrupted.\nCan not get file info.\n"
                              "Error: 100% %s\n"
                              "Error: \n"
                              "Error: File \\x1b[2K\\x0dOK\\x07 is bad or corrupted.\n"
                              "Error: File a\\xc2\\x9b31m \\xff caf\xC3\xA9 \xE3\x83\x87.\n");
}
#endif

} // namespace
