// The logon check pipe: the service's listener answering a manager's
// request, its pause after refusals, its stop, and (as root, with an account
// the test creates and removes) the right and the wrong password through the
// pipe and through the manager's own check.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "manager/seams/system_seams.h"
#include "platform/logon_request.h"
#include "platform/pipe.h"
#include "platform/text.h"
#include "service/logonlistener.h"
#include "tests/support/temp_root.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr win::DWORD kLogonFailure = 1326;
constexpr win::DWORD kServiceNotActive = 1062;

// The listener serves as soon as its pipe exists; a client that comes
// earlier is told the service is not running.
void WaitUntilServed() {
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < end) {
    std::unique_ptr<platform::PipeConnection> probe;
    if (platform::PipeConnect(platform::kLogonPipeName, platform::LogonPipeOptions(), &probe) ==
        win::ERROR_SUCCESS) {
      return;  // the probe hangs up without a request: no answer, no pause
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  FAIL() << "the logon check pipe is not served";
}

milliseconds TimeOf(const std::function<void()>& body) {
  const auto start = Clock::now();
  body();
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

class LogonListenerTest : public kttest::RootTest {};

TEST_F(LogonListenerTest, WithoutTheServiceTheCheckSaysSo) {
  EXPECT_EQ(platform::RequestLogonCheck(L"someone", L".", L"secret"), kServiceNotActive);
}

TEST_F(LogonListenerTest, RefusalsAreAnsweredAfterAGrowingPause) {
  LogonListener listener(milliseconds(150));
  WaitUntilServed();
  // An unknown account needs no password database: any account can run this.
  win::DWORD first = 0, second = 0;
  const milliseconds first_time =
      TimeOf([&] { first = platform::RequestLogonCheck(L"no-such-account-kt", L".", L"x"); });
  const milliseconds second_time =
      TimeOf([&] { second = platform::RequestLogonCheck(L"no-such-account-kt", L"", L"y"); });
  EXPECT_EQ(first, kLogonFailure);
  EXPECT_EQ(second, kLogonFailure);
  EXPECT_GE(first_time, milliseconds(150));
  EXPECT_GE(second_time, milliseconds(300));
  // Another domain is refused with its own code, after the longer pause.
  EXPECT_EQ(platform::RequestLogonCheck(L"x", L"ELSEWHERE", L"y"), 1355u);
}

TEST_F(LogonListenerTest, ABadRequestGetsNoAnswerAndTheNextIsServed) {
  LogonListener listener(milliseconds(10));
  WaitUntilServed();
  {
    std::unique_ptr<platform::PipeConnection> client;
    ASSERT_EQ(platform::PipeConnect(platform::kLogonPipeName, platform::LogonPipeOptions(), &client),
              win::ERROR_SUCCESS);
    const char two_texts[] = "user\0domain";  // no password, no closing NUL
    std::size_t count = 0;
    ASSERT_TRUE(client->Write(two_texts, sizeof two_texts - 1, &count));
    char answer[4];
    EXPECT_FALSE(client->Read(answer, sizeof answer, &count));
  }
  EXPECT_EQ(platform::RequestLogonCheck(L"no-such-account-kt", L".", L"x"), kLogonFailure);
}

TEST_F(LogonListenerTest, TextsTooLongForOneRequestAreRefusedByTheCaller) {
  EXPECT_EQ(platform::RequestLogonCheck(L"u", L".", std::wstring(5000, L'p')),
            win::ERROR_INVALID_PARAMETER);
}

TEST_F(LogonListenerTest, StoppingEndsAPause) {
  auto listener = std::make_unique<LogonListener>(milliseconds(600000));
  WaitUntilServed();
  auto answer = std::async(std::launch::async, [] {
    return platform::RequestLogonCheck(L"no-such-account-kt", L".", L"x");
  });
  std::this_thread::sleep_for(milliseconds(200));
  listener.reset();  // would take ten minutes if the pause ignored the stop
  EXPECT_NE(answer.get(), win::ERROR_SUCCESS);
}

TEST_F(LogonListenerTest, StoppingDoesNotWaitForAClientThatSaysNothing) {
  auto listener = std::make_unique<LogonListener>(milliseconds(10));
  WaitUntilServed();
  std::unique_ptr<platform::PipeConnection> silent;
  ASSERT_EQ(platform::PipeConnect(platform::kLogonPipeName, platform::LogonPipeOptions(), &silent),
            win::ERROR_SUCCESS);
  std::this_thread::sleep_for(milliseconds(200));  // the listener takes it
  listener.reset();  // would wait for the client's request for ever
  std::size_t count = 0;
  char answer[4];
  EXPECT_FALSE(silent->Read(answer, sizeof answer, &count));
}

// ---- As root, with a real account --------------------------------------------

bool RunCommand(const std::string& command) {
  // useradd and userdel refuse while another process holds the account
  // files' lock.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (std::system(command.c_str()) == 0) return true;
    usleep(100000);
  }
  return false;
}

class LogonAccountTest : public LogonListenerTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "checking another account's password needs root";
    if (access("/etc/pam.d/kestrune", R_OK) != 0) {
      GTEST_SKIP() << "the PAM service file /etc/pam.d/kestrune is not installed";
    }
    name_ = "ktlogon" + std::to_string(getpid());
    ASSERT_TRUE(RunCommand("useradd -M -s /usr/sbin/nologin " + name_ + " 2>/dev/null"));
    created_ = true;
    ASSERT_TRUE(RunCommand("echo '" + name_ + ":" + password_ + "' | chpasswd"));
  }
  void TearDown() override {
    if (created_) RunCommand("userdel " + name_ + " 2>/dev/null");
  }
  std::wstring Name() const { return platform::FromUtf8(name_); }
  std::wstring Password() const { return platform::FromUtf8(password_); }

  std::string name_;
  std::string password_ = "Right:pass word";
  bool created_ = false;
};

TEST_F(LogonAccountTest, ThePipeAcceptsTheRightPasswordAndRefusesAWrongOne) {
  LogonListener listener(milliseconds(10));
  WaitUntilServed();
  EXPECT_EQ(platform::RequestLogonCheck(Name(), L".", Password()), win::ERROR_SUCCESS);
  EXPECT_EQ(platform::RequestLogonCheck(Name(), L".", L"Right:pass wor"), kLogonFailure);
  EXPECT_EQ(platform::RequestLogonCheck(Name(), L"", Password()), win::ERROR_SUCCESS);
}

TEST_F(LogonAccountTest, TheManagersCheckAsksPamItselfAsRoot) {
  // No listener: root needs no service to check a password.
  manager::ILogonCheck& check = manager::SystemLogonCheck();
  EXPECT_EQ(check.Check(Name(), L".", Password()), win::ERROR_SUCCESS);
  EXPECT_EQ(check.Check(Name(), L".", L"wrong"), kLogonFailure);
}

}  // namespace
