// The configuration model: the file round trip, the dispatch of a job to the
// Before, port and After lists, time-outs, load-balancing conversion, and
// saves that never leave a broken file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "common/actions/actionlist.h"
#include "common/actions/failover.h"
#include "common/actions/loadbalancing.h"
#include "common/actions/runas.h"
#include "common/actions/sealedpassword.h"
#include "common/actions/sendmail.h"
#include "common/actions/throwexception.h"
#include "common/actions/writefileout.h"
#include "common/event.h"
#include "common/exception.h"
#include "common/files.h"
#include "common/jobaccess.h"
#include "common/printers/printers.h"
#include "common/settings.h"
#include "platform/registry.h"
#include "platform/root.h"
#include "platform/spooler/spooler.h"
#include "platform/text.h"
#include "tests/config/job_fixture.h"

namespace {

using kttest::ProbeAction;
using kttest::TimedProbe;

// Exercises the printer-port configuration model in a temporary root built by the JobTest fixture:
// Settings loads and saves the XML file, and its Ports object holds a Before list, one ActionList
// per port and an After list. File tests go through LoadAndSave and the kttest byte helpers so
// whole outputs can be compared. Dispatch tests build the model in memory with ProbeAction and
// TimedProbe recorders and run the fixture's job through it. Tests that read the configured file
// call platform::InitializeRoot first, and the password tests control the machine.key entry in the
// root themselves.
std::string GoldenPath() { return std::string(KT_CONFIG_GOLDEN_DIR) + "/settings.xml"; }

// Puts a CR before every LF, so "a\nb" becomes "a\r\nb"; a CR already in the text is copied as it
// is.
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

class SettingsTest : public kttest::JobTest {
 protected:
  // Files in the root are named in UTF-8, but Settings takes wide paths.
  std::wstring File(const char* name) const { return platform::FromUtf8(root_.File(name)); }

  // Loads path and saves the result to name; returns the saved bytes.
  std::string LoadAndSave(const std::string& path, const char* name) {
    // A fresh Settings each time, so the saved bytes hold only the defaults and what Load read
    // from path.
    Settings settings;
    settings.Load(platform::FromUtf8(path));
    settings.Save(File(name));
    return kttest::ReadFileBytes(root_.File(name));
  }

  // A port's name is the name of its ActionList, and its pipe name follows from that name.
  static std::shared_ptr<Port> MakePort(const std::wstring& name) {
    auto port = std::make_shared<Port>();
    port->actions().SetName(name);
    return port;
  }
};

TEST_F(SettingsTest, GoldenFileRoundTripsByteForByte) {
  const std::string golden = kttest::ReadFileBytes(GoldenPath());
  ASSERT_FALSE(golden.empty());
  // A second round starts from the first save's output and must give the golden bytes again, UIDs
  // read from the file included.
  EXPECT_EQ(LoadAndSave(GoldenPath(), "once.xml"), golden);
  EXPECT_EQ(LoadAndSave(root_.File("once.xml"), "twice.xml"), golden);

  // As the Windows build wrote it: every line end CR LF.
  kttest::WriteFileBytes(root_.File("windows.xml"), WithCrLf(golden));
  EXPECT_EQ(LoadAndSave(root_.File("windows.xml"), "from_windows.xml"), golden);
}

TEST_F(SettingsTest, SealedPasswordActionsRoundTripApartFromTheirSeals) {
  // A sealed password gets a new random nonce at every save, so only the
  // Password lines may differ between two saves of the same settings.
  kttest::WriteFileBytes(
      root_.File("sealed.xml"),
      "<Settings><Ports><Port><ActionList><Label>P</Label><Actions>"
      "<RunAs><Account>printer</Account><Domain>.</Domain><Password/><Actions>"
      "<SendMail><Server>mail.example.com</Server><Port>587</Port><From>a@example.com</From>"
      "<To>b@example.com</To><UseNameAndPassword>true</UseNameAndPassword><UserName>a</UserName>"
      "<Password/></SendMail></Actions></RunAs>"
      "</Actions></ActionList></Port></Ports></Settings>");
  // Replaces the text between each "<Password>" and its "</Password>" by "sealed"; 10 is the
  // length of "<Password>". The empty "<Password/>" elements of the hand-written file do not
  // match, so only sealed values written by a save are masked.
  auto masked = [](std::string text) {
    for (std::size_t at = text.find("<Password>"); at != std::string::npos;
         at = text.find("<Password>", at + 1)) {
      const std::size_t end = text.find("</Password>", at);
      text.replace(at + 10, end - at - 10, "sealed");
    }
    return text;
  };
  const std::string once = LoadAndSave(root_.File("sealed.xml"), "once.xml");
  const std::string twice = LoadAndSave(root_.File("once.xml"), "twice.xml");
  // Both password-holding actions must survive the load, or the comparison below would also pass
  // on a file with no passwords in it.
  EXPECT_NE(once.find("<RunAs>"), std::string::npos);
  EXPECT_NE(once.find("<SendMail>"), std::string::npos);
  EXPECT_EQ(masked(twice), masked(once));
}

TEST_F(SettingsTest, GoldenFileLoadsIntoTheModel) {
  Settings settings;
  settings.Load(platform::FromUtf8(GoldenPath()));
  const Ports& ports = settings.ports();
  EXPECT_EQ(ports.Before().Label(), L"Before");
  EXPECT_EQ(ports.Before().Uid(), L"{0B1C2D3E-4F50-4A6B-8C7D-8E9FA0B1C2D3}");
  ASSERT_EQ(ports.Before().children().size(), 1u);
  EXPECT_TRUE(ports.After().IsEmpty());
  ASSERT_EQ(ports.ports().size(), 3u);
  EXPECT_EQ(ports.ports()[2]->actions().children().size(), 7u);
  const Port& first = *ports.ports()[0];
  EXPECT_EQ(first.Name(), L"Invoices & <Orders> \"Café\" \u20AC l'été");
  // The pipe name is kPipePortPrefix followed by the exact name, with its markup characters and
  // non-ASCII text.
  EXPECT_EQ(first.PipeName(), std::wstring(kPipePortPrefix) + first.Name());
  ASSERT_EQ(first.actions().children().size(), 2u);
  auto* group = dynamic_cast<ActionList*>(first.actions().children().children()[0].get());
  ASSERT_NE(group, nullptr);
  auto* failover = dynamic_cast<FailOver*>(group->children().children()[0].get());
  ASSERT_NE(failover, nullptr);
  EXPECT_EQ(failover->Label(), L"Archive or log");
  auto* write = dynamic_cast<WriteFileOut*>(failover->children().children()[0].get());
  ASSERT_NE(write, nullptr);
  EXPECT_TRUE(write->Append());
  EXPECT_EQ(write->GetSummary(), L"/mnt/share/?PN?/?DN?");
  auto* balancing = dynamic_cast<LoadBalancing*>(first.actions().children().children()[1].get());
  ASSERT_NE(balancing, nullptr);
  EXPECT_EQ(balancing->GetSummary(), L"/out/a/?SN?.prn, ");
  const Port& second = *ports.ports()[1];
  EXPECT_EQ(second.DriverName(), L"Generic / Text Only");
  // A port's own list keeps its load-balancing mode.
  EXPECT_TRUE(second.actions().EnableLoadBalancing());
}

// UIDs are new for every list; compare around them.
std::string WithoutUids(std::string text) {
  // For the UID "{0B1C2D3E-4F50-4A6B-8C7D-8E9FA0B1C2D3}" the replacement starts at the brace,
  // offset 5 (the size of uid_line minus one), and swaps its 38 characters, braces included, for
  // "{UID}"; the search then goes on from at + 1.
  const std::string uid_line = "<UID>{";
  for (std::size_t at = text.find(uid_line); at != std::string::npos;
       at = text.find(uid_line, at + 1)) {
    text.replace(at + uid_line.size() - 1, 38, "{UID}");
  }
  return text;
}

TEST_F(SettingsTest, EmptyConfigurationHoldsOnlyBeforeAndAfter) {
  Settings settings;
  settings.Save(File("empty.xml"));
  const std::string text = kttest::ReadFileBytes(root_.File("empty.xml"));
  // Only the UIDs hold a brace, so two braces mean exactly the Before and After lists and no port.
  EXPECT_EQ(std::count(text.begin(), text.end(), '{'), 2);
  EXPECT_EQ(WithoutUids(text),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<Settings>\n"
            "\t<Ports>\n"
            "\t\t<Before>\n"
            "\t\t\t<ActionList>\n"
            "\t\t\t\t<Label>New Port</Label>\n"
            "\t\t\t\t<EnableLoadBalancing>false</EnableLoadBalancing>\n"
            "\t\t\t\t<UID>{UID}</UID>\n"
            "\t\t\t\t<Actions>\n"
            "\t\t\t\t</Actions>\n"
            "\t\t\t</ActionList>\n"
            "\t\t</Before>\n"
            "\t\t<After>\n"
            "\t\t\t<ActionList>\n"
            "\t\t\t\t<Label>New Port</Label>\n"
            "\t\t\t\t<EnableLoadBalancing>false</EnableLoadBalancing>\n"
            "\t\t\t\t<UID>{UID}</UID>\n"
            "\t\t\t\t<Actions>\n"
            "\t\t\t\t</Actions>\n"
            "\t\t\t</ActionList>\n"
            "\t\t</After>\n"
            "\t</Ports>\n"
            "</Settings>\n");
}

// A fresh root's first initialisation writes the configuration the service
// loads on a fresh machine: the file an empty configuration saves, with two
// UIDs of its own that it keeps from then on.
TEST_F(SettingsTest, AFreshRootStartsWithTheEmptyConfiguration) {
  // The fresh root's first initialisation writes config.xml, which is read before anything else
  // saves.
  platform::InitializeRoot();
  const std::string written = kttest::ReadFileBytes(root_.File("config.xml"));
  Settings().Save(File("empty.xml"));
  // Same file as an empty save, apart from the UIDs.
  EXPECT_EQ(WithoutUids(written), WithoutUids(kttest::ReadFileBytes(root_.File("empty.xml"))));
  // A load and save reproduces the written file exactly, so its UIDs are kept, not generated
  // again.
  EXPECT_EQ(LoadAndSave(root_.File("config.xml"), "again.xml"), written);
  Settings loaded;
  loaded.Load();
  EXPECT_NE(loaded.ports().Before().Uid(), loaded.ports().After().Uid());
}

TEST_F(SettingsTest, ReadingIsLenient) {
  // Any order, unknown elements, a misspelt action (skipped), a capital T
  // (false), missing values (defaults), a second "Actions" (replaces).
  kttest::WriteFileBytes(root_.File("lenient.xml"),
                         "<?xml version=\"1.0\"?><Settings><Unknown/><Ports>"
                         "<Port><ActionList><Actions><FailOver/><ThrowException/></Actions>"
                         "<UID>U1</UID><Label>P</Label></ActionList></Port>"
                         "<Port><ActionList><EnableLoadBalancing>True</EnableLoadBalancing>"
                         "<Actions><ThrowException/></Actions><Actions><Failover/><Failover/></Actions>"
                         "</ActionList></Port>"
                         "</Ports></Settings>");
  Settings settings;
  settings.Load(File("lenient.xml"));
  const auto& ports = settings.ports().ports();
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0]->Name(), L"P");
  EXPECT_EQ(ports[0]->actions().Uid(), L"U1");
  // The misspelt FailOver was skipped, leaving ThrowException as the only child; UID and Label
  // were read though they came after Actions.
  ASSERT_EQ(ports[0]->actions().children().size(), 1u);
  EXPECT_NE(dynamic_cast<ThrowException*>(ports[0]->actions().children().children()[0].get()), nullptr);
  // The second port has no Label, so it keeps the default name.
  EXPECT_EQ(ports[1]->Name(), L"New Port");
  // Only the exact text "true" enables load balancing; "True" reads as false.
  EXPECT_FALSE(ports[1]->actions().EnableLoadBalancing());
  // The second Actions replaced the first: two Failovers, and the ThrowException is gone.
  EXPECT_EQ(ports[1]->actions().children().size(), 2u);
  // Without Before and After the lists keep their defaults, with a new UID.
  EXPECT_EQ(settings.ports().Before().Label(), L"New Port");
  // 38 characters, the length of a braced UID such as the golden file's.
  EXPECT_EQ(settings.ports().Before().Uid().size(), 38u);
}

TEST_F(SettingsTest, NestedLoadBalancingGroupsBecomeLoadBalancingActions) {
  const char* group =
      "<ActionList><Label>G</Label><EnableLoadBalancing>true</EnableLoadBalancing><UID>%s</UID>"
      "<Actions><ThrowException/><ActionList><EnableLoadBalancing>true</EnableLoadBalancing>"
      "<UID>INNER</UID><Actions><ThrowException/></Actions></ActionList></Actions></ActionList>";
  char port_group[512];
  char before_group[512];
  // %s takes the outer group's UID: U for the port's copies, B for the copy in Before.
  std::snprintf(port_group, sizeof port_group, group, "U");
  std::snprintf(before_group, sizeof before_group, group, "B");
  // The port's list enables load balancing and holds the group twice, once inside a Failover and
  // once directly; Before holds a third copy.
  kttest::WriteFileBytes(
      root_.File("lb.xml"),
      std::string("<Settings><Ports><Before><ActionList><Actions>") + before_group +
          "</Actions></ActionList></Before><Port><ActionList><EnableLoadBalancing>true"
          "</EnableLoadBalancing><Actions><Failover><Actions>" + port_group +
          "</Actions></Failover>" + port_group + "</Actions></ActionList></Port></Ports></Settings>");
  Settings settings;
  settings.Load(File("lb.xml"));
  const Actions& top = settings.ports().ports()[0]->actions().children();
  ASSERT_EQ(top.size(), 2u);
  // Not descended into: a Failover is no action group.
  auto* failover = dynamic_cast<FailOver*>(top.children()[0].get());
  ASSERT_NE(failover, nullptr);
  EXPECT_NE(dynamic_cast<ActionList*>(failover->children().children()[0].get()), nullptr);
  // Converted depth first, keeping UIDs and children.
  auto* balancing = dynamic_cast<LoadBalancing*>(top.children()[1].get());
  ASSERT_NE(balancing, nullptr);
  EXPECT_EQ(balancing->Uid(), L"U");
  // The converted group keeps both its children: the ThrowException and the inner group, itself
  // converted.
  ASSERT_EQ(balancing->children().size(), 2u);
  auto* inner = dynamic_cast<LoadBalancing*>(balancing->children().children()[1].get());
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->Uid(), L"INNER");
  // The Before list is not converted.
  EXPECT_NE(dynamic_cast<ActionList*>(settings.ports().Before().children().children()[0].get()), nullptr);

  settings.Save(File("converted.xml"));
  const std::string saved = kttest::ReadFileBytes(root_.File("converted.xml"));
  // The converted group is saved as a LoadBalancing element whose UID follows on the next line,
  // six tabs deep.
  EXPECT_NE(saved.find("<LoadBalancing>\n\t\t\t\t\t\t<UID>U</UID>"), std::string::npos) << saved;
}

// A configuration of one printer whose Run As holds a Send Mail, both with
// passwords, saved in the current root; its bytes.
std::string ConfigWithPasswords(const std::string& path) {
  // Both actions get a password, so the save writes two sealed values; the Send Mail sits inside
  // the Run As so PasswordActions finds both by position.
  auto mail = std::make_shared<SendMail>();
  mail->SetTo(L"office@example.org");
  mail->SetUseNameAndPassword(true);
  mail->SetPassword(L"mail secret");
  auto run_as = std::make_shared<RunAs>();
  run_as->SetAccount(L"clerk");
  run_as->SetPassword(L"clerk secret");
  run_as->children().Add(mail);
  auto port = std::make_shared<Port>();
  port->actions().SetName(L"Invoices");
  port->actions().children().Add(run_as);
  Settings settings;
  // Added straight to the port vector, beside the default Before and After.
  settings.ports().ports().push_back(port);
  settings.Save(platform::FromUtf8(path));
  return kttest::ReadFileBytes(path);
}

// The Run As of the loaded configuration's first port, and its Send Mail.
std::pair<RunAs*, SendMail*> PasswordActions(Settings& settings) {
  // at() throws if there is no port or no first action; a first action that is not a Run As gives
  // a null Run As and a null Send Mail.
  auto* run_as = dynamic_cast<RunAs*>(
      settings.ports().ports().at(0)->actions().children().children().at(0).get());
  auto* mail = run_as != nullptr
                   ? dynamic_cast<SendMail*>(run_as->children().children().at(0).get())
                   : nullptr;
  return {run_as, mail};
}

// A password that cannot be opened costs that password alone: the rest
// loads, the log says why (another key: enter it again; a key that cannot be
// read: the key's error), and saving the configuration again writes the
// sealed text as it was, byte for byte, until a new password is set.
TEST_F(SettingsTest, PasswordsThatCannotBeOpenedAreSavedAsTheyWereStored) {
  // Each case makes configuration bytes whose passwords this root cannot open and names the reason
  // the log must give.
  struct Case {
    const char* what;
    std::function<std::string()> make;  // the configuration's bytes, here
    const char* reason;
  };
  const std::string path = root_.File("passwords.xml");
  const Case cases[] = {
      {"sealed on another machine, none sealed here yet",
       [&] {
         // Sealed under another root while this root has no machine key yet.
         kttest::TempRoot other;
         return ConfigWithPasswords(other.File("config.xml"));
       },
       "cannot be opened with this machine's key; enter it again."},
      {"sealed with another key than this machine's",
       [&] {
         // Creates this machine's key first, so the other root's seals meet a different key rather
         // than none.
         SealedPassword::Protect(L"makes this machine's key");
         kttest::TempRoot other;
         return ConfigWithPasswords(other.File("config.xml"));
       },
       "cannot be opened with this machine's key; enter it again."},
      {"sealed here, the key unreadable now",
       [&] {
         // Sealed under this root's key, which is then replaced by a directory of the same name so
         // it can no longer be read.
         const std::string bytes = ConfigWithPasswords(path);
         EXPECT_EQ(std::remove(root_.File("machine.key").c_str()), 0);
         EXPECT_EQ(::mkdir(root_.File("machine.key").c_str(), 0700), 0);
         return bytes;
       },
       "cannot be opened: code:13 The data is invalid. (runas - 135)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // make runs inside the loop after the previous case removed machine.key, so each case starts
    // from the key state it sets up.
    const std::string stored = c.make();
    kttest::WriteFileBytes(path, stored);
    Settings settings;
    ASSERT_NO_THROW(settings.Load(platform::FromUtf8(path)));
    auto [run_as, mail] = PasswordActions(settings);
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(run_as->Account(), L"clerk");
    // A password that cannot be opened loads as empty while the rest of the action, such as the
    // account, loads as stored.
    EXPECT_EQ(run_as->Password(), L"");
    EXPECT_EQ(mail->Password(), L"");
    // An editor that hands back the empty password it was shown keeps it.
    run_as->SetPassword(L"");
    settings.Save(platform::FromUtf8(path));
    // Byte for byte: both sealed values were written back as stored, even the Run As whose
    // password was just set to the empty text it showed.
    EXPECT_EQ(kttest::ReadFileBytes(path), stored);
    std::string log;
    for (const std::string& line : LogTexts()) log += line + "\n";
    EXPECT_NE(log.find("[Error]The password of the Run As User action \"Run as clerk\" in "
                       "\"Invoices\" " + std::string(c.reason)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[Error]The password of the Send Mail action \"To: office@example.org\" "
                       "in \"Invoices\" " + std::string(c.reason)),
              std::string::npos)
        << log;
    // Removes the key, or the directory the third case put there, so the next case and the code
    // after the loop start without one.
    std::filesystem::remove_all(root_.File("machine.key"));
  }

  // A new password replaces the kept text and is sealed with this machine's
  // key.
  Settings settings;
  // Loads the bytes of the last case; machine.key is gone, so neither password opens.
  settings.Load(platform::FromUtf8(path));
  PasswordActions(settings).first->SetPassword(L"entered again");
  settings.Save(platform::FromUtf8(path));
  Settings reloaded;
  reloaded.Load(platform::FromUtf8(path));
  EXPECT_EQ(PasswordActions(reloaded).first->Password(), L"entered again");
  // The Send Mail's kept text was sealed under the removed key, so it still reads empty after the
  // round trip.
  EXPECT_EQ(PasswordActions(reloaded).second->Password(), L"");
}

TEST_F(SettingsTest, RunDispatchesToBeforeThePortAndAfter) {
  std::vector<std::string> trace;
  Settings settings;
  Ports& ports = settings.ports();
  auto before = std::make_shared<ProbeAction>("before", &trace);
  auto upper = std::make_shared<ProbeAction>("A", &trace);
  auto lower = std::make_shared<ProbeAction>("a", &trace);
  auto after = std::make_shared<ProbeAction>("after", &trace);
  ports.Before().children().Add(before);
  ports.ports().push_back(MakePort(L"A"));
  ports.ports().back()->actions().children().Add(upper);
  ports.ports().push_back(MakePort(L"a"));
  ports.ports().back()->actions().children().Add(lower);

  // The job names the pipe of port "a"; port "A" must not match, so names are compared with case.
  SetJobText(job(), &Ijob::put_PortName, std::wstring(kPipePortPrefix) + L"a");
  settings.Run(job());
  EXPECT_EQ(trace, (std::vector<std::string>{"before", "a"}));
  // With After empty the port's last action is the job's last.
  EXPECT_EQ(before->is_last, std::vector<bool>{false});
  EXPECT_EQ(lower->is_last, std::vector<bool>{true});

  ports.After().children().Add(after);
  trace.clear();
  settings.Run(job());
  EXPECT_EQ(trace, (std::vector<std::string>{"before", "a", "after"}));
  // With an After action the last flag moves from the port's action to it.
  EXPECT_EQ(lower->is_last.back(), false);
  EXPECT_EQ(after->is_last, std::vector<bool>{true});

  // A port that is not configured: logged, Before and After still run.
  SetJobText(job(), &Ijob::put_PortName, L"\\\\.\\pipe\\com.kestrune.port\\missing");
  trace.clear();
  settings.Run(job());
  EXPECT_EQ(trace, (std::vector<std::string>{"before", "after"}));
  const auto log = LogTexts();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "[Error]Port not found in Ports::Run");
}

TEST_F(SettingsTest, AbortJobEndsOnlyTheTopLevelListItIsIn) {
  std::vector<std::string> trace;
  Settings settings;
  Ports& ports = settings.ports();
  auto nested = std::make_shared<ActionList>();
  auto aborting = std::make_shared<ProbeAction>("abort", &trace);
  aborting->on_run = [](Ijob* job, bool) { SetJobFlag(job, &Ijob::put_AbortJob, true); };
  nested->children().Add(aborting);
  nested->children().Add(std::make_shared<ProbeAction>("nested-rest", &trace));
  ports.Before().children().Add(nested);
  ports.Before().children().Add(std::make_shared<ProbeAction>("before-rest", &trace));
  ports.ports().push_back(MakePort(L"P"));
  ports.ports().back()->actions().children().Add(std::make_shared<ProbeAction>("port", &trace));
  ports.After().children().Add(std::make_shared<ProbeAction>("after", &trace));
  // The job goes to the one configured port.
  SetJobText(job(), &Ijob::put_PortName, ports.ports().back()->PipeName());
  settings.Run(job());
  // nested-rest and before-rest are missing: the abort ended the whole Before list, nested list
  // included, while the port's list and After still ran.
  EXPECT_EQ(trace, (std::vector<std::string>{"abort", "port", "after"}));
}

TEST_F(SettingsTest, TimeoutsComeFromThePortsOnly) {
  Settings settings;
  Ports& ports = settings.ports();
  // With no ports there is no timeout.
  EXPECT_EQ(settings.GetTimeout(), kNoTimeout);
  // Before's 10 would be the smallest value; it must not count.
  auto in_before = std::make_shared<TimedProbe>("before", 10);
  ports.Before().children().Add(in_before);
  std::vector<std::shared_ptr<TimedProbe>> timed;
  for (const std::uint32_t timeout : {kNoTimeout, 5000u, 2000u}) {
    ports.ports().push_back(MakePort(L"P"));
    timed.push_back(std::make_shared<TimedProbe>("t", timeout));
    ports.ports().back()->actions().children().Add(timed.back());
  }
  // The smallest of the ports' timeouts, with kNoTimeout counted as none rather than as a number.
  EXPECT_EQ(settings.GetTimeout(), 2000u);
  ports.OnTimeout();
  for (const auto& probe : timed) EXPECT_EQ(probe->timeouts, 1);
  // OnTimeout reaches every port's actions, even the one without a timeout, but not Before.
  EXPECT_EQ(in_before->timeouts, 0);
}

TEST_F(SettingsTest, ConfiguredPathAndLoadErrors) {
  platform::InitializeRoot();
  // Here the configured path is config.xml in the temporary root.
  EXPECT_EQ(Settings::GetConfigFilePath(), platform::FromUtf8(root_.File("config.xml")));
  // Written by the root's first initialisation only: once gone, it is gone.
  EXPECT_NO_THROW(Settings().Load());
  ASSERT_EQ(std::remove(root_.File("config.xml").c_str()), 0);
  // A second initialisation does not write the removed file again, so Load must fail.
  platform::InitializeRoot();
  try {
    Settings().Load();
    FAIL() << "loaded a missing file";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), L"Cannot read settings file (settings-62)");
  }
  // A truncated document fails to load too.
  kttest::WriteFileBytes(root_.File("config.xml"), "<Settings><Ports>");
  EXPECT_THROW(Settings().Load(), Exception);

  // A path of 259 characters, slash included, is accepted; one of 260 raises.
  WriteRegistryString(L"ConfigFile", L"/" + std::wstring(258, L'x'));
  EXPECT_NO_THROW(Settings::GetConfigFilePath());
  WriteRegistryString(L"ConfigFile", L"/" + std::wstring(259, L'x'));
  EXPECT_THROW(Settings::GetConfigFilePath(), Exception);
}

TEST_F(SettingsTest, SaveAndNotifyWritesTheConfiguredFileAndSetsTheEvent) {
  platform::InitializeRoot();
  // The service holds the event open; a named event nobody holds is gone.
  EventLoadConfig event;
  Settings settings;
  settings.ports().ports().push_back(MakePort(L"Saved"));
  settings.SaveAndNotify();
  // Wait(0) returns at once, so SaveAndNotify must already have set the event.
  EXPECT_EQ(event.Wait(0), platform::WAIT_OBJECT_0);
  Settings loaded;
  // Load() without a path reads the configured file, where SaveAndNotify wrote.
  loaded.Load();
  ASSERT_EQ(loaded.ports().ports().size(), 1u);
  EXPECT_EQ(loaded.ports().ports()[0]->Name(), L"Saved");
}

TEST_F(SettingsTest, FailedSaveLeavesTheOldFile) {
  const std::string path = root_.File("keep.xml");
  kttest::WriteFileBytes(path, "old contents");
  // A mode unlike a new file's, to show that a save keeps the existing file's permissions.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  Settings settings;
  settings.Save(platform::FromUtf8(path));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // A new file is the administrators' too, whatever the umask of who saves.
  {
    // Umask 0022 would clear group write, yet the new file still gets 0660.
    const kttest::ScopedFileMask mask(0022);
    settings.Save(File("new.xml"));
  }
  ASSERT_EQ(::stat(root_.File("new.xml").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0660u);

  // A link to the configuration stays a link to the saved file.
  std::filesystem::create_symlink(path, root_.File("link.xml"));
  settings.Save(File("link.xml"));
  EXPECT_TRUE(std::filesystem::is_symlink(root_.File("link.xml")));
  // The save went through the link into its target, so both paths read the same bytes.
  EXPECT_EQ(kttest::ReadFileBytes(path), kttest::ReadFileBytes(root_.File("link.xml")));

  // A folder where the file should be: the rename fails, nothing changes.
  std::filesystem::create_directory(root_.File("folder.xml"));
  // A directory cannot be replaced by the saved file; it stays a directory.
  EXPECT_THROW(settings.Save(File("folder.xml")), Exception);
  EXPECT_TRUE(std::filesystem::is_directory(root_.File("folder.xml")));
  // A missing folder: nothing can be created.
  EXPECT_THROW(settings.Save(File("none/settings.xml")), Exception);
  // No temporary file is left behind.
  int entries = 0;
  // rfind(".", 0) == 0 tests for a leading dot; no name in the root may start with one once the
  // failed saves are done.
  for (const auto& entry : std::filesystem::directory_iterator(root_.Path())) {
    entries += entry.path().filename().string().rfind(".", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(entries, 0);
}

TEST_F(SettingsTest, FailedWriteLeavesTheOldFile) {
  // The file system refuses the bytes beyond a small size, as a full disk
  // would: the save raises and the old file stays whole.
  const std::string path = root_.File("full.xml");
  kttest::WriteFileBytes(path, "old contents");
  Settings settings;
  // A hundred ports make the saved file larger than the 1024-byte limit set below.
  for (int i = 0; i < 100; ++i) settings.ports().ports().push_back(MakePort(L"Port " + std::to_wstring(i)));
  struct FileSizeLimit {
    rlimit old{};
    void (*old_handler)(int) = nullptr;
    // Lowers only the soft limit and ignores SIGXFSZ, so a write past 1024 bytes fails with an
    // error instead of the signal ending the test process; the destructor restores both.
    FileSizeLimit() {
      ::getrlimit(RLIMIT_FSIZE, &old);
      old_handler = std::signal(SIGXFSZ, SIG_IGN);
      rlimit small = old;
      small.rlim_cur = 1024;
      ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
      ::setrlimit(RLIMIT_FSIZE, &old);
      std::signal(SIGXFSZ, old_handler);
    }
  };
  {
    const FileSizeLimit limit;
    // The save runs past the limit and raises, and the old file keeps its contents.
    EXPECT_THROW(settings.Save(platform::FromUtf8(path)), Exception);
  }
  EXPECT_EQ(kttest::ReadFileBytes(path), "old contents");
  for (const auto& entry : std::filesystem::directory_iterator(root_.Path())) {
    // No entry may start with ".full.xml", the prefix checked for a leftover temporary file.
    EXPECT_NE(entry.path().filename().string().rfind(".full.xml", 0), 0u) << entry.path();
  }
  // With the limit restored the same settings save and load back whole.
  settings.Save(platform::FromUtf8(path));
  Settings loaded;
  loaded.Load(platform::FromUtf8(path));
  EXPECT_EQ(loaded.ports().ports().size(), 100u);
}

TEST_F(SettingsTest, InstalledDriverNamesForBackups) {
  namespace sp = platform::spooler;
  sp::PrinterInfo2 info;
  info.printer_name = L"Installed";
  info.port_name = L"nul";
  info.driver_name = L"Generic / Text Only";
  info.print_processor = sp::kPrintProcessor;
  sp::PrinterHandle handle = nullptr;
  // Installs a printer named like the port, so the spooler can report its driver name.
  ASSERT_EQ(sp::AddPrinter(info, &handle), 0u);
  sp::ClosePrinter(handle);

  Settings settings;
  settings.ports().ports().push_back(MakePort(L"Installed"));
  // Copies each port's installed driver name into the port, and so into a saved backup.
  settings.StoreInstalledDriverNames();
  EXPECT_EQ(settings.ports().ports()[0]->DriverName(), L"Generic / Text Only");
  settings.Save(File("backup.ktbackup"));
  EXPECT_NE(kttest::ReadFileBytes(root_.File("backup.ktbackup")).find("<DriverName>Generic / Text Only</DriverName>"),
            std::string::npos);

  // The first failure raises and leaves the ports after it unchanged.
  settings.ports().ports().insert(settings.ports().ports().begin(), MakePort(L"No such printer"));
  settings.ports().ports()[1]->SetDriverName(L"kept");
  try {
    settings.StoreInstalledDriverNames();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Code(), 1801u);
    EXPECT_NE(e.Message().find(L"(port - 83)"), std::wstring::npos) << platform::ToUtf8(e.Message());
  }
  // The port after the failure keeps the name set just before, so the loop stopped at the first
  // error.
  EXPECT_EQ(settings.ports().ports()[1]->DriverName(), L"kept");
}

}  // namespace
