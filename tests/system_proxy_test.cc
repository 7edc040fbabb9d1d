// The proxy that the user's settings name for a link: the settings as
// Windows keeps them.
#include "platform/network/system_proxy.h"
#include "tests/support/test_waits.h"
#include "tests/support/user_proxy_settings.h"
#include "tests/support/wine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>
#endif

namespace kalvora::platform {
namespace {

// Where a question waits when the test serves no window: the system's own
// poll, which the answer wakes.
thread_wait& plain_wait() {
  static const std::unique_ptr<thread_wait> wait = plain_thread_wait();
  return *wait;
}

// The proxies of an answer as one line, "a;b", "" for a direct connection.
std::optional<std::string> route(const std::optional<std::vector<std::string>>& proxies) {
  if (!proxies) return std::nullopt;
  std::string line;
  for (const std::string& proxy : *proxies) line += (line.empty() ? "" : ";") + proxy;
  return line;
}

#ifdef _WIN32
// Automatic configuration with the script that the settings name, whose
// answers `ask` gives.
automatic_configuration named_script(
    std::function<automatic_proxy_answer(const std::string& url)> ask) {
  automatic_configuration automatic;
  automatic.script = "http://named/proxy.pac";
  automatic.ask = [ask = std::move(ask)](const std::string&, const std::string& url) {
    return ask(url);
  };
  automatic.longest_wait = std::chrono::minutes(1);
  return automatic;
}

// The settings a user makes in Windows' proxy dialog, read back through
// WinHTTP: the loopback server of the tests named as the proxy, as the test
// of a fetch through it does.
TEST(system_proxy, ReadsTheFixedProxyOfTheUsersSettings) {
  testing::user_proxy_settings guard;
  ASSERT_TRUE(guard.set(testing::connection_settings("127.0.0.1:3128", "<-loopback>;*.example.org")));
  system_proxy settings;
  EXPECT_EQ(route(settings.for_link("http://127.0.0.1:8000/setup.exe", {}, plain_wait())),
            "http://127.0.0.1:3128");
  EXPECT_EQ(route(settings.for_link("https://files.example.org/setup.exe", {}, plain_wait())),
            "");
  ASSERT_TRUE(guard.set(testing::connection_settings("", "")));
  system_proxy direct;
  EXPECT_EQ(route(direct.for_link("http://127.0.0.1:8000/setup.exe", {}, plain_wait())), "");
}

// Automatic configuration is given up only when there is no script (none
// found on the network, none at its address); an answer that fails for one
// address sends that address by the fixed settings and asks again for the
// next. Wine finds no script, so the answers are put in at the call.
TEST(system_proxy, AutomaticConfigurationFailsPerAddressUnlessThereIsNoScript) {
  struct failure_case {
    const char* name;
    unsigned long error;
    bool asked_again;
  };
  const failure_case cases[] = {
      {"no script found on the network", ERROR_WINHTTP_AUTODETECTION_FAILED, false},
      {"no script at its address", ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT, false},
      {"the script's result", ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT, true},
      {"an address it can't take", ERROR_WINHTTP_UNRECOGNIZED_SCHEME, true},
      {"an invalid address", ERROR_WINHTTP_INVALID_URL, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto asked = std::make_shared<std::vector<std::string>>();
    system_proxy settings({"fixed:3128", ""},
                          named_script([asked, error = c.error](const std::string& url) {
                            asked->push_back(url);
                            if (url.find("first") != std::string::npos)
                              return automatic_proxy_answer{error, {}};
                            return automatic_proxy_answer{0, {"script:8080", ""}};
                          }));
    EXPECT_EQ(route(settings.for_link("http://first.example/setup.exe", {}, plain_wait())),
              "http://fixed:3128");
    EXPECT_EQ(route(settings.for_link("http://second.example/setup.exe", {}, plain_wait())),
              c.asked_again ? "http://script:8080" : "http://fixed:3128");
    EXPECT_EQ(asked->size(), c.asked_again ? 2u : 1u);
  }
  system_proxy direct({"fixed:3128", ""},
                      named_script([](const std::string&) { return automatic_proxy_answer{}; }));
  EXPECT_EQ(route(direct.for_link("http://example.org/setup.exe", {}, plain_wait())), "")
      << "the script's DIRECT";
}

// A question that stays unanswered until the test lets it go, as a search
// on a network that never answers: it may outlive the test's wait, so it
// holds what it shares by value.
class unanswered {
 public:
  unanswered() : gate_(release_.get_future().share()) {}
  ~unanswered() { release_.set_value(); }
  unanswered(const unanswered&) = delete;
  unanswered& operator=(const unanswered&) = delete;

  std::shared_future<void> gate() const { return gate_; }

 private:
  std::promise<void> release_;
  std::shared_future<void> gate_;
};

// The scripts that questions were asked of, from their own threads.
class scripts_asked {
 public:
  void add(const std::string& script) {
    const std::lock_guard<std::mutex> hold(lock_);
    scripts_.push_back(script);
  }
  std::vector<std::string> all() {
    const std::lock_guard<std::mutex> hold(lock_);
    return scripts_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> scripts_;
};

// The search for a script on the network takes seconds where none answers,
// so it is made once for all the links of a run, and each question to
// automatic configuration is waited for a bounded time, the window served
// meanwhile. Wine's network has no script, so the answers are put in at the
// call.
TEST(system_proxy, TheScriptIsSearchedForOnceAndEachAnswerWaitedForABoundedTime) {
  constexpr unsigned long not_found = ERROR_WINHTTP_AUTODETECTION_FAILED;
  struct search_case {
    const char* name;
    // The search's answer, or none in time.
    std::optional<script_search_answer> found;
    // The script that the settings name.
    std::string named;
    // The script answers, or answers none in time.
    bool script_answers;
    // The script that each link is asked of, or none.
    std::string asked_of;
    std::string proxy;
    // The questions that each link asks, search included.
    std::vector<int> questions;
  };
  const search_case cases[] = {
      {"found on the network", script_search_answer{0, "http://wpad/wpad.dat"},
       "http://named/proxy.pac", true, "http://wpad/wpad.dat", "http://script:8080", {2, 1, 1}},
      {"none found, one named", script_search_answer{not_found, ""}, "http://named/proxy.pac", true,
       "http://named/proxy.pac", "http://script:8080", {2, 1, 1}},
      {"none found, none named", script_search_answer{not_found, ""}, "", true, "",
       "http://fixed:3128", {1, 0, 0}},
      {"search unanswered in time", std::nullopt, "", true, "", "http://fixed:3128", {1, 0, 0}},
      // A slow answer costs that address alone; the next is asked again.
      {"script unanswered in time", script_search_answer{0, "http://wpad/wpad.dat"}, "", false,
       "http://wpad/wpad.dat", "http://fixed:3128", {2, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const unanswered network;
    const auto searches = std::make_shared<std::atomic<int>>(0);
    const auto asked_of = std::make_shared<scripts_asked>();
    const auto asks = std::make_shared<std::atomic<int>>(0);
    automatic_configuration automatic;
    automatic.find_script = [searches, found = c.found, gate = network.gate()] {
      ++*searches;
      if (!found) gate.wait();
      return found.value_or(script_search_answer{});
    };
    automatic.script = c.named;
    automatic.ask = [asks, asked_of, answers = c.script_answers, gate = network.gate()](
                        const std::string& script, const std::string&) {
      asked_of->add(script);
      ++*asks;
      if (!answers) gate.wait();
      return automatic_proxy_answer{0, {"script:8080", ""}};
    };
    automatic.longest_wait = std::chrono::milliseconds(300);
    system_proxy settings({"fixed:3128", ""}, std::move(automatic));
    testing::woken_wait window(std::chrono::milliseconds(10));
    std::vector<int> questions;
    for (const char* host : {"first", "second", "third"}) {
      const int before = *searches + *asks;
      int served = 0;
      EXPECT_EQ(route(settings.for_link("http://" + std::string(host) + ".example/setup.exe",
                                        [&served] { return ++served > 0; }, window.wait())),
                c.proxy);
      questions.push_back(*searches + *asks - before);
      if (!c.found || !c.script_answers) {
        // While a question is unanswered, the window's events end the wait
        // and the window is asked whether to go on.
        if (std::string(host) == "first") {
          EXPECT_GE(served, 3) << "the window was not served";
        }
      }
    }
    EXPECT_EQ(questions, c.questions);
    EXPECT_EQ(*searches, 1);
    for (const std::string& script : asked_of->all()) EXPECT_EQ(script, c.asked_of);
  }
}

// A script found on the network that can't be fetched gives way to the one
// the settings name; automatic configuration is given up only when neither
// can be had. Each is asked about the link as browsers ask, without its
// credentials and, for https, without what follows the host. Wine's network
// has no script, so the answers are put in at the call.
TEST(system_proxy, AFoundScriptThatCantBeFetchedGivesWayToTheNamedOne) {
  constexpr unsigned long unreachable = ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT;
  struct fallback_case {
    const char* name;
    std::string named;
    bool named_answers;
    std::string proxy;
    // The scripts asked, in order, for three links.
    std::vector<std::string> asked;
  };
  const std::string wpad = "http://wpad/wpad.dat";
  const std::string named = "http://named/proxy.pac";
  const fallback_case cases[] = {
      {"the named one answers", named, true, "http://script:8080;http://backup:8080",
       {wpad, named, named, named}},
      {"none named", "", true, "http://fixed:3128", {wpad}},
      {"the named one can't be fetched either", named, false, "http://fixed:3128", {wpad, named}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto asked = std::make_shared<scripts_asked>();
    const auto questions = std::make_shared<scripts_asked>();
    automatic_configuration automatic;
    automatic.find_script = [wpad] { return script_search_answer{0, wpad}; };
    automatic.script = c.named;
    automatic.ask = [asked, questions, wpad, answers = c.named_answers](
                        const std::string& script, const std::string& url) {
      asked->add(script);
      questions->add(url);
      if (script == wpad || !answers) return automatic_proxy_answer{unreachable, {}};
      return automatic_proxy_answer{0, {"script:8080;backup:8080", ""}};
    };
    automatic.longest_wait = std::chrono::minutes(1);
    system_proxy settings({"fixed:3128", ""}, std::move(automatic));
    for (const char* url : {"https://user:pw@first.example/dl/setup.exe?token=1",
                            "http://user:pw@second.example/setup.exe#sha256=00",
                            "http://third.example/setup.exe"}) {
      EXPECT_EQ(route(settings.for_link(url, {}, plain_wait())), c.proxy) << url;
    }
    EXPECT_EQ(asked->all(), c.asked);
    const std::vector<std::string> expected_questions = {
        "https://first.example/", "https://first.example/", "http://second.example/setup.exe",
        "http://third.example/setup.exe"};
    const std::vector<std::string> all_questions = questions->all();
    ASSERT_LE(all_questions.size(), expected_questions.size());
    EXPECT_TRUE(std::equal(all_questions.begin(), all_questions.end(), expected_questions.begin()))
        << "a script was asked about more than browsers tell it";
  }
}

// WinHTTP caches the script only for questions asked without the user's
// logon, so the logon is offered only when the script's server refused the
// question without it. The answers are put in at the call: Wine's WinHTTP
// has no script to fetch.
TEST(system_proxy, SignsInToTheScriptsServerOnlyWhenRefused) {
  struct sign_in_case {
    const char* name;
    unsigned long first_error;
    std::vector<bool> asked;
  };
  const sign_in_case cases[] = {
      {"answered", 0, {false}},
      {"refused without the logon", ERROR_WINHTTP_LOGIN_FAILURE, {false, true}},
      {"no script at its address", ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT, {false}},
  };
  for (const auto& c : cases) {
    std::vector<bool> asked;
    const automatic_proxy_answer answer = ask_signing_in_when_challenged([&](bool sign_in) {
      asked.push_back(sign_in);
      return automatic_proxy_answer{asked.size() == 1 ? c.first_error : 0, {"script:8080", ""}};
    });
    EXPECT_EQ(asked, c.asked) << c.name;
    EXPECT_EQ(answer.error, c.first_error == ERROR_WINHTTP_LOGIN_FAILURE ? 0 : c.first_error)
        << c.name;
  }
}

// Closing the window ends the wait for automatic configuration at once; the
// link goes by the fixed settings, and the run ends with the transfer that
// follows.
TEST(system_proxy, AClosedWindowEndsTheWait) {
  const unanswered network;
  automatic_configuration automatic;
  automatic.find_script = [gate = network.gate()] {
    gate.wait();
    return script_search_answer{};
  };
  automatic.ask = [](const std::string&, const std::string&) { return automatic_proxy_answer{}; };
  automatic.longest_wait = std::chrono::minutes(10);
  system_proxy settings({"fixed:3128", ""}, std::move(automatic));
  testing::woken_wait window(std::chrono::milliseconds(10));
  int asked = 0;
  EXPECT_EQ(route(settings.for_link("http://example.org/setup.exe",
                                    [&asked] { return ++asked < 2; }, window.wait())),
            "http://fixed:3128");
  EXPECT_EQ(asked, 2) << "the wait went on after the window was closed";
}
#else
// libcurl reads the proxy variables itself here; the system names none.
TEST(system_proxy, LeavesTheProxyToLibcurlOutsideWindows) {
  system_proxy settings;
  EXPECT_EQ(route(settings.for_link("http://example.org/setup.exe", {}, plain_wait())),
            std::nullopt);
}
#endif

}  // namespace
}  // namespace kalvora::platform
