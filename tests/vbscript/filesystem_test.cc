// Scripting.FileSystemObject over a small tree of files: wildcards in the
// file operations, File and Folder objects and their collections.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text.h"
#include "tests/support/temp_root.h"
#include "tests/vbscript/engine_helper.h"

namespace {

namespace fs = std::filesystem;

using vbstest::ScriptCase;

// The tree: src/a.txt, src/b.txt, src/c.log, src/sub1/x.txt, src/sub2/,
// dst/ and locked/ro.txt, which its owner may not write. A case's script
// runs with fso and base (the tree's folder) set.
class FsoTree : public kttest::RootTest, public ::testing::WithParamInterface<ScriptCase> {
 protected:
  // Builds the tree before each case. Folders come first, so every file's parent exists when the
  // file is written.
  void SetUp() override {
    for (const char* folder : {"src/sub1", "src/sub2", "dst", "locked"}) fs::create_directories(root_.File(folder));
    for (const char* file : {"src/a.txt", "src/b.txt", "src/c.log", "src/sub1/x.txt", "locked/ro.txt"}) {
      // Each file holds its own relative path as its text, so sizes are known: src/a.txt is 9
      // bytes, src/sub1/x.txt is 14, and src totals 9 + 9 + 9 + 14 = 41.
      kttest::WriteFileBytes(root_.File(file), file);
    }
    // Removing every write bit makes ro.txt read-only. The cases expect Attributes 1 for it, and
    // 70 when deleting it without force.
    fs::permissions(root_.File("locked/ro.txt"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
};

// Prefixes each script with two lines that create fso and set base to the tree's folder, converted
// from UTF-8 to wide text.
TEST_P(FsoTree, Output) {
  const ScriptCase& c = GetParam();
  // base is spliced into a string literal. Scripts append /src and the like themselves, and
  // compare Path values against base & "/src".
  const std::wstring script = L"Set fso = CreateObject(\"Scripting.FileSystemObject\")\nbase = \"" +
                              platform::FromUtf8(root_.Path()) + L"\"\n" + c.script;
  // The case name labels a mismatch, because the full script includes the temporary path.
  EXPECT_EQ(vbstest::Narrow(vbstest::RunScript(script)), vbstest::Narrow(c.output)) << vbstest::Narrow(c.name);
}

// A pattern matching nothing gives 53, a missing target or source folder gives 76, and an existing
// target without overwrite gives 58. Copying *.txt after b.txt is already in dst still copies
// a.txt first, so a.txt exists alongside the 58. *.t?t matches a.txt and b.txt but not c.log.
// Copying src into its own sub2/in gives 70 and creates nothing.
INSTANTIATE_TEST_SUITE_P(
    Wildcards, FsoTree,
    ::testing::Values(
        ScriptCase{L"copy matches into a folder",
                L"fso.CopyFile base & \"/src/*.txt\", base & \"/dst/\"\n"
                L"Out fso.FileExists(base & \"/dst/a.txt\"), fso.FileExists(base & \"/dst/b.txt\"), fso.FileExists(base & \"/dst/c.log\")\n"
                L"fso.CopyFile base & \"/src/?.log\", base & \"/dst\"\n"
                L"Out fso.FileExists(base & \"/dst/c.log\"), fso.FileExists(base & \"/src/a.txt\")",
                L"True True False|True True"},
        ScriptCase{L"copy without overwrite stops at an existing file",
                L"fso.CopyFile base & \"/src/b.txt\", base & \"/dst/\"\n"
                L"On Error Resume Next\n"
                L"fso.CopyFile base & \"/src/*.txt\", base & \"/dst/\", False\n"
                L"Out Err.Number, fso.FileExists(base & \"/dst/a.txt\")",
                L"58 True"},
        ScriptCase{L"copy errors: no match, no target folder, missing source folder",
                L"On Error Resume Next\n"
                L"fso.CopyFile base & \"/src/*.doc\", base & \"/dst/\"\nOut Err.Number : Err.Clear\n"
                L"fso.CopyFile base & \"/src/*.txt\", base & \"/none/\"\nOut Err.Number : Err.Clear\n"
                L"fso.CopyFile base & \"/none/*.txt\", base & \"/dst/\"\nOut Err.Number",
                L"53|76|76"},
        ScriptCase{L"move matches and leave the rest",
                L"fso.MoveFile base & \"/src/*.t?t\", base & \"/dst\"\n"
                L"Out fso.FileExists(base & \"/src/a.txt\"), fso.FileExists(base & \"/dst/a.txt\"), fso.FileExists(base & \"/dst/b.txt\"), fso.FileExists(base & \"/src/c.log\")\n"
                L"On Error Resume Next\n"
                L"fso.MoveFile base & \"/src/*.txt\", base & \"/dst\"\nOut Err.Number",
                L"False True True True|53"},
        ScriptCase{L"move never overwrites",
                L"fso.CopyFile base & \"/src/a.txt\", base & \"/dst/\"\n"
                L"On Error Resume Next\n"
                L"fso.MoveFile base & \"/src/*.txt\", base & \"/dst/\"\nOut Err.Number, fso.FileExists(base & \"/src/a.txt\")",
                L"58 True"},
        ScriptCase{L"delete matches files, never folders",
                L"fso.DeleteFile base & \"/src/*\"\n"
                L"Out fso.FileExists(base & \"/src/a.txt\"), fso.FileExists(base & \"/src/c.log\"), fso.FolderExists(base & \"/src/sub1\")\n"
                L"On Error Resume Next\n"
                L"fso.DeleteFile base & \"/src/*\"\nOut Err.Number : Err.Clear\n"
                L"fso.DeleteFile base & \"/src/sub1\"\nOut Err.Number : Err.Clear\n"
                L"fso.DeleteFile base & \"/none/*\"\nOut Err.Number",
                L"False False True|53|53|76"},
        ScriptCase{L"delete of a read only file needs force",
                L"On Error Resume Next\n"
                L"fso.DeleteFile base & \"/locked/*.txt\"\nOut Err.Number, fso.FileExists(base & \"/locked/ro.txt\") : Err.Clear\n"
                L"fso.DeleteFile base & \"/locked/ro.txt\", True\nOut Err.Number, fso.FileExists(base & \"/locked/ro.txt\")",
                L"70 True|0 False"},
        ScriptCase{L"copy folders by wildcard",
                L"fso.CopyFolder base & \"/src/sub*\", base & \"/dst\"\n"
                L"Out fso.FileExists(base & \"/dst/sub1/x.txt\"), fso.FolderExists(base & \"/dst/sub2\"), fso.FolderExists(base & \"/src/sub1\")\n"
                L"On Error Resume Next\n"
                L"fso.CopyFolder base & \"/src/sub?\", base & \"/dst\", False\nOut Err.Number : Err.Clear\n"
                L"fso.CopyFolder base & \"/src/*.txt\", base & \"/dst\"\nOut Err.Number : Err.Clear\n"
                L"fso.CopyFolder base & \"/src\", base & \"/src/sub2/in\"\nOut Err.Number, fso.FolderExists(base & \"/src/sub2/in\")",
                L"True True True|58|76|70 False"},
        ScriptCase{L"delete folders by wildcard",
                L"fso.DeleteFolder base & \"/src/s*1\"\n"
                L"Out fso.FolderExists(base & \"/src/sub1\"), fso.FolderExists(base & \"/src/sub2\"), fso.FileExists(base & \"/src/a.txt\")\n"
                L"On Error Resume Next\n"
                L"fso.DeleteFolder base & \"/src/*.txt\"\nOut Err.Number",
                L"False True True|76"}),
    vbstest::CaseNamer<&ScriptCase::name>());

// a.txt reports Size 9 as a Long. Appending + through OpenAsTextStream(8) makes its text
// src/a.txt+ and its size 10. After Move, the same File object follows the file, with Name
// moved.txt and parent dst. A dot name reports Attributes 2, and setting bit 1 makes f.Delete fail
// with 70 until Attributes goes back to 0. The moved sub1 holds x.txt (14 bytes) plus a one-byte
// new.txt, so its Size is 15. The root folder has an empty Name and no parent.
INSTANTIATE_TEST_SUITE_P(
    Objects, FsoTree,
    ::testing::Values(
        ScriptCase{L"file properties",
                L"Set f = fso.GetFile(base & \"/src/a.txt\")\n"
                L"Out f.Name, f.ShortName, f.Size, TypeName(f.Size), f.Type, fso.GetFile(base & \"/src/c.log\").Type, f.Path = base & \"/src/a.txt\", f = f.Path\n"
                L"Out f.ParentFolder.Name, f.ParentFolder.Path = base & \"/src\", TypeName(f), TypeName(f.ParentFolder)",
                L"a.txt a.txt 9 Long TXT File LOG File True True|src True File Folder"},
        ScriptCase{L"file dates are local dates of the entry",
                L"Set f = fso.GetFile(base & \"/src/a.txt\")\n"
                L"Out VarType(f.DateCreated), VarType(f.DateLastModified), VarType(f.DateLastAccessed)\n"
                L"Out Abs(DateDiff(\"s\", f.DateLastModified, Now)) < 120, f.DateCreated <= f.DateLastModified",
                L"7 7 7|True True"},
        ScriptCase{L"file attributes and read only",
                L"fso.CreateTextFile(base & \"/src/.hidden\").Close\n"
                L"Out fso.GetFile(base & \"/src/a.txt\").Attributes, fso.GetFile(base & \"/locked/ro.txt\").Attributes, fso.GetFile(base & \"/src/.hidden\").Attributes\n"
                L"Set f = fso.GetFile(base & \"/src/a.txt\")\n"
                L"f.Attributes = f.Attributes Or 1\nOut f.Attributes\n"
                L"On Error Resume Next\n"
                L"f.Delete\nOut Err.Number : Err.Clear\n"
                L"f.Attributes = 0\nf.Delete\nOut Err.Number, fso.FileExists(base & \"/src/a.txt\")",
                L"0 1 2|1|70|0 False"},
        ScriptCase{L"file copy move open and delete",
                L"Set f = fso.GetFile(base & \"/src/a.txt\")\n"
                L"f.Copy base & \"/dst/\"\nf.Copy base & \"/dst/copy.txt\"\n"
                L"Out fso.FileExists(base & \"/dst/a.txt\"), fso.FileExists(base & \"/dst/copy.txt\")\n"
                L"On Error Resume Next\nf.Copy base & \"/dst/copy.txt\", False\nOut Err.Number : Err.Clear\nOn Error GoTo 0\n"
                L"f.Move base & \"/dst/moved.txt\"\n"
                L"Out f.Name, fso.FileExists(base & \"/src/a.txt\"), f.ParentFolder.Name\n"
                L"Set t = f.OpenAsTextStream(8)\nt.Write \"+\"\nt.Close\n"
                L"Out f.OpenAsTextStream.ReadAll, f.Size\n"
                L"f.Delete\nOut fso.FileExists(base & \"/dst/moved.txt\")\n"
                L"On Error Resume Next\nOut f.Size\nOut Err.Number",
                L"True True|58|moved.txt False dst|src/a.txt+ 10|False|53"},
        ScriptCase{L"folder properties and collections",
                L"Set d = fso.GetFolder(base & \"/src/\")\n"
                L"Out d.Name, d.Path = base & \"/src\", d.IsRootFolder, d.ParentFolder.Path = base, d.Size, TypeName(d.Files), TypeName(d.SubFolders)\n"
                L"Out d.Files.Count, d.SubFolders.Count, d.Files(\"b.txt\").Size, d.SubFolders.Item(\"sub1\").Files.Count\n"
                L"For Each f In d.Files : Out f.Name : Next\n"
                L"For Each s In d.SubFolders : Out s.Name, s.Files.Count : Next",
                L"src True False True 41 Files Folders|3 2 9 1|a.txt|b.txt|c.log|sub1 1|sub2 0"},
        ScriptCase{L"root folder",
                L"Set r = fso.GetFolder(\"/\")\nOut r.IsRootFolder, r.Path, r.Name = \"\", r.ParentFolder Is Nothing",
                L"True / True True"},
        ScriptCase{L"folder copy move create text file and delete",
                L"Set d = fso.GetFolder(base & \"/src/sub1\")\n"
                L"d.Copy base & \"/dst/\"\nOut fso.FileExists(base & \"/dst/sub1/x.txt\")\n"
                L"d.Move base & \"/dst/moved\"\nOut d.Name, fso.FolderExists(base & \"/src/sub1\"), d.Files.Count\n"
                L"Set t = d.CreateTextFile(\"new.txt\")\nt.Write \"n\"\nt.Close\n"
                L"Out d.Files.Count, d.Size\n"
                L"d.Delete\nOut fso.FolderExists(base & \"/dst/moved\")",
                L"True|moved False 1|2 15|False"},
        ScriptCase{L"missing entries and names outside the folder",
                L"On Error Resume Next\n"
                L"Set f = fso.GetFile(base & \"/none.txt\") : Out Err.Number : Err.Clear\n"
                L"Set f = fso.GetFile(base & \"/src\") : Out Err.Number : Err.Clear\n"
                L"Set d = fso.GetFolder(base & \"/src/a.txt\") : Out Err.Number : Err.Clear\n"
                L"Set d = fso.GetFolder(base & \"/src\")\n"
                L"Set x = d.Files(\"none\") : Out Err.Number : Err.Clear\n"
                L"Set x = d.Files(\"../src/a.txt\") : Out Err.Number : Err.Clear\n"
                L"Set x = d.SubFolders(\"..\") : Out Err.Number : Err.Clear\n"
                L"Set x = d.SubFolders(\"a.txt\") : Out Err.Number : Err.Clear\n"
                L"x = d.Files.Add(\"z\") : Out Err.Number",
                L"53|53|76|53|53|76|76|438"}),
    vbstest::CaseNamer<&ScriptCase::name>());

}  // namespace
