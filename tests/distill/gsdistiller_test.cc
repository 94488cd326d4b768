// The shipped distiller: real conversions through Ghostscript, and the real
// bridge program with the real server behind its ProgID.
#include "distill/gsdistiller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "common/stringtools.h"
#include "distill/pdfdistiller.h"
#include "platform/process.h"
#include "tests/support/local_account.h"
#include "tests/support/temp_root.h"

namespace {

constexpr const char kPostScript[] =
    "%!PS-Adobe-3.0\n"
    "/Helvetica findfont 24 scalefont setfont\n"
    "72 720 moveto (Kestrune test page) show\n"
    "showpage\n";

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A PDF as a reader would accept it: header, trailer, cross references.
void ExpectValidPdf(const std::string& path) {
  const std::string pdf = kttest::ReadFileBytes(path);
  ASSERT_GT(pdf.size(), 100u) << path;
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_NE(pdf.find("%%EOF", pdf.size() - 32), std::string::npos);
  EXPECT_NE(pdf.find("startxref"), std::string::npos);
  EXPECT_NE(pdf.find("/Type /Page"), std::string::npos);
}

class GsDistillerTest : public kttest::RootTest {
 protected:
  void SetUp() override {
    if (GhostscriptPath().empty()) GTEST_SKIP() << "Ghostscript is not installed";
    input_ = root_.File("job.ps");
    kttest::WriteFileBytes(input_, kPostScript);
  }
  std::string input_;
};

TEST_F(GsDistillerTest, PostScriptBecomesAPdfInPlace) {
  const std::string output = root_.File("out.pdf");
  EXPECT_EQ(GsFileToPdf(MultiByteToWide(input_), MultiByteToWide(output), L"Smallest File"), 1);
  ExpectValidPdf(output);
  EXPECT_TRUE(Exists(root_.File("out.LOG")));
}

// The PDF and the log are new files of their folder, as a Write File
// output is: 0666 less the programs' umask, so the administrators' group
// of the archive reads them.
TEST_F(GsDistillerTest, ThePdfAndTheLogTakeANewFilesMode) {
  const kttest::ScopedFileMask mask(007);
  const std::string output = root_.File("modes.pdf");
  const int result = GsFileToPdf(MultiByteToWide(input_), MultiByteToWide(output), L"");
  ASSERT_EQ(result, 1);
  for (const std::string& file : {output, root_.File("modes.LOG")}) {
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 07777, 0660u) << file;
  }
}

// A script may name its files relative to the current folder.
TEST_F(GsDistillerTest, RelativePathsAreTakenFromTheCurrentFolder) {
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(root_.Path());
  const int result = GsFileToPdf(L"job.ps", L"relative.pdf", L"");
  std::filesystem::current_path(was);
  EXPECT_EQ(result, 1);
  ExpectValidPdf(root_.File("relative.pdf"));
  EXPECT_TRUE(Exists(root_.File("relative.LOG")));
}

TEST_F(GsDistillerTest, FailedConversionLeavesNoPdfAndExplainsInTheLog) {
  const std::string bad = root_.File("bad.ps");
  kttest::WriteFileBytes(bad, "%!PS\nthis_is_no_operator\nshowpage\n");
  const std::string output = root_.File("bad.pdf");
  EXPECT_EQ(GsFileToPdf(MultiByteToWide(bad), MultiByteToWide(output), L""), -1);
  EXPECT_FALSE(Exists(output));
  EXPECT_NE(kttest::ReadFileBytes(root_.File("bad.LOG")).find("undefined"), std::string::npos);
}

TEST_F(GsDistillerTest, MissingInputFailsAndEmptyPathsAreBadParameters) {
  EXPECT_EQ(GsFileToPdf(MultiByteToWide(root_.File("none.ps")), MultiByteToWide(root_.File("n.pdf")), L""), -1);
  EXPECT_FALSE(Exists(root_.File("n.pdf")));
  EXPECT_EQ(GsFileToPdf(L"", L"/x.pdf", L""), 0);
  EXPECT_EQ(GsFileToPdf(MultiByteToWide(input_), L"", L""), 0);
}

TEST_F(GsDistillerTest, OutputNamesAreTakenLiterally) {
  // "%" would be a page-number format to Ghostscript.
  const std::string output = root_.File("report %d 100%.pdf");
  EXPECT_EQ(GsFileToPdf(MultiByteToWide(input_), MultiByteToWide(output), L""), 1);
  ExpectValidPdf(output);
}

// An output folder every account may write: what another account plants
// under the names the conversion makes there is replaced, never followed;
// a link at any other name beside them is left alone.
TEST_F(GsDistillerTest, LinksPlantedBesideTheOutputAreNotFollowed) {
  if (std::string why = kttest::AccountsSkipReason(); !why.empty()) GTEST_SKIP() << why;
  kttest::LocalAccount account("ktgs");
  if (!account.made()) GTEST_SKIP() << "useradd could not create a local account";
  ASSERT_EQ(chmod(root_.Path().c_str(), 0711), 0);
  const std::string drop = root_.File("drop");
  const std::string secret = root_.File("secret");
  const std::string private_folder = root_.File("private");
  ASSERT_EQ(mkdir(drop.c_str(), 0777), 0);
  ASSERT_EQ(chmod(drop.c_str(), 0777), 0);
  ASSERT_EQ(mkdir(private_folder.c_str(), 0700), 0);
  kttest::WriteFileBytes(secret, "root only");
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  ASSERT_EQ(account.RunFunction([&] {
              for (const char* name : {"/evil.LOG", "/evil.pdf.part", "/evil.pdf"}) {
                if (symlink(secret.c_str(), (drop + name).c_str()) != 0) return 1;
              }
              return symlink(private_folder.c_str(), (drop + "/sub").c_str()) == 0 ? 0 : 1;
            }),
            0);

  EXPECT_EQ(GsFileToPdf(MultiByteToWide(input_), MultiByteToWide(drop + "/evil.pdf"), L""), 1);
  ExpectValidPdf(drop + "/evil.pdf");
  EXPECT_FALSE(std::filesystem::is_symlink(drop + "/evil.pdf"));
  EXPECT_FALSE(std::filesystem::is_symlink(drop + "/evil.LOG"));
  EXPECT_TRUE(std::filesystem::is_symlink(drop + "/evil.pdf.part"));
  // Through a linked folder nothing is written at all.
  EXPECT_EQ(GsFileToPdf(MultiByteToWide(input_), MultiByteToWide(drop + "/sub/evil.pdf"), L""), -1);
  EXPECT_TRUE(std::filesystem::is_empty(private_folder));
  EXPECT_EQ(kttest::ReadFileBytes(secret), "root only");
  struct stat st {};
  ASSERT_EQ(stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(PdfSettingsTest, JobOptionNames) {
  EXPECT_EQ(PdfSettingsFor(L"Smallest File"), "/screen");
  EXPECT_EQ(PdfSettingsFor(L"Standard"), "/default");
  EXPECT_EQ(PdfSettingsFor(L"High Quality Print"), "/printer");
  EXPECT_EQ(PdfSettingsFor(L"press quality"), "/prepress");
  EXPECT_EQ(PdfSettingsFor(L"My Own"), "");
  EXPECT_EQ(PdfSettingsFor(L""), "");
}

// The bridge program as the Distiller action starts it.
TEST_F(GsDistillerTest, BridgeProgramConvertsThroughTheRegisteredServer) {
  const std::string output = root_.File("bridge.pdf");
  platform::StartOptions options;
  options.capture_stdout = true;
  auto bridge = platform::Process::Start(kttest::BinDir() + "/distill", {input_, output, "Standard"}, options);
  ASSERT_NE(bridge, nullptr);
  std::string text;
  while (bridge->WaitForExitOrOutput(60000, &text) == platform::Process::WaitResult::kOutput) {
  }
  ASSERT_TRUE(bridge->HasExited());
  EXPECT_EQ(bridge->ExitCode(), 0) << text;
  EXPECT_EQ(text, "");
  ExpectValidPdf(output);
}

TEST_F(GsDistillerTest, BridgeReportsAFailedConversionWithCode7) {
  const std::string bad = root_.File("bad.ps");
  kttest::WriteFileBytes(bad, "%!PS\nthis_is_no_operator\n");
  platform::StartOptions options;
  options.capture_stdout = true;
  auto bridge = platform::Process::Start(kttest::BinDir() + "/distill", {bad, root_.File("bad.pdf")}, options);
  ASSERT_NE(bridge, nullptr);
  std::string text;
  while (bridge->WaitForExitOrOutput(60000, &text) == platform::Process::WaitResult::kOutput) {
  }
  EXPECT_EQ(bridge->ExitCode(), 7);
  EXPECT_EQ(text, "Error creating PDF\n");
}

}  // namespace
