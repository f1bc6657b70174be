// The three senders against real peers on 127.0.0.1: the dyndns2 request and every answer code,
// the URL template and its expected text, the command hook and its environment, and hostile
// address texts that must never become shell syntax or change a request's shape.

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "DdnsTestSupport.h"
#include "ServerProcess.h"
#include "TempDir.h"
#include "TestCertificates.h"
#include "ddns/CommandHook.h"
#include "ddns/Dyndns2Update.h"
#include "ddns/ProviderText.h"
#include "ddns/UrlUpdate.h"

namespace orvex::ddns {
namespace {

using test::FileExists;
using test::ReadFile;
using test::TempDir;
using test::UpdateService;
using test::WriteFile;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Dyndns2Request RequestTo(const UpdateService& service) {
    Dyndns2Request request;
    request.server = service.Base();
    request.hosts = {"home.example.test"};
    request.user = "joe";
    request.password = "p@ss:word";
    request.ipv4 = "192.0.2.7";
    request.boundMs = 5000;
    return request;
}

TEST(Dyndns2Test, RequestCarriesHostsAddressesCredentialsAndAgent) {
    UpdateService service({"good"});
    ASSERT_TRUE(service.Ready()) << service.Log();
    Dyndns2Request request = RequestTo(service);
    request.hosts = {"home.example.test", "www.example.test"};
    request.ipv6 = "2001:db8::7";
    const UpdateAttempt attempt = SendDyndns2Update(request);
    EXPECT_TRUE(attempt.ok) << attempt.why;
    EXPECT_EQ(attempt.answers,
              (std::vector<std::string>{
                  "home.example.test: good 192.0.2.7 (the name now points at this address)",
                  "www.example.test: good 192.0.2.7 (the name now points at this address)"}));

    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/nic/update");
    EXPECT_EQ(requests[0].query,
              "hostname=home.example.test,www.example.test&myip=192.0.2.7,2001%3Adb8%3A%3A7");
    EXPECT_EQ(requests[0].auth, "Basic am9lOnBAc3M6d29yZA==");  // joe:p@ss:word
    EXPECT_EQ(requests[0].agent, std::string("Orvex/") + ORVEX_VERSION_TEXT);
}

TEST(Dyndns2Test, ServerIsAHostNameOverHttpsOrAGivenBase) {
    const std::vector<std::string> hosts{"a.example.test"};
    EXPECT_EQ(Dyndns2Url("members.example.test", hosts, "192.0.2.1", ""),
              "https://members.example.test/nic/update?hostname=a.example.test&myip=192.0.2.1");
    EXPECT_EQ(Dyndns2Url("members.example.test:8443", hosts, "", "2001:db8::1"),
              "https://members.example.test:8443/nic/update?hostname=a.example.test&myip="
              "2001%3Adb8%3A%3A1");
    EXPECT_EQ(Dyndns2Url("http://127.0.0.1:8080/dyn/", hosts, "192.0.2.1", ""),
              "http://127.0.0.1:8080/dyn/nic/update?hostname=a.example.test&myip=192.0.2.1");
}

TEST(Dyndns2Test, EveryAnswerCodeHasItsMeaningAndVerdict) {
    struct Case {
        const char* answer;
        bool ok;
        bool stop;
        const char* meaning;
    };
    const Case cases[] = {
        {"good", true, false, "the name now points at this address"},
        {"nochg", true, false, "the name already pointed at this address"},
        {"badauth", false, true, "the provider refused the user name or password"},
        {"notfqdn", false, true, "the host name is not a fully qualified domain name"},
        {"nohost", false, true, "the host name does not exist in this account"},
        {"numhost", false, true, "too many host names in one update"},
        {"abuse", false, true, "the provider blocked the host name for abuse"},
        {"!!yours", false, true, "the host name belongs to another account"},  // raw: "!yours"
        {"badagent", false, true, "the provider refuses this client or its request"},
        {"dnserr", false, false, "the provider's name servers failed"},
        {"911", false, true, "the provider has a fault or is down for maintenance"},
        {"!<html>Gateway\\r\\n\\x1b[31m", false, false, "an answer this program does not know"},
    };
    std::vector<std::string> script;
    for (const Case& c : cases) {
        script.push_back(c.answer);
    }
    UpdateService service(script);
    ASSERT_TRUE(service.Ready()) << service.Log();
    for (const Case& c : cases) {
        const UpdateAttempt attempt = SendDyndns2Update(RequestTo(service));
        EXPECT_EQ(attempt.ok, c.ok) << c.answer;
        EXPECT_EQ(attempt.stop, c.stop) << c.answer;
        EXPECT_EQ(attempt.current, std::string(c.answer) == "nochg") << c.answer;
        ASSERT_EQ(attempt.answers.size(), 1u) << c.answer;
        EXPECT_NE(attempt.answers[0].find(std::string("(") + c.meaning + ")"), std::string::npos)
            << attempt.answers[0];
        // A provider's text never brings a line break or a control character into the log.
        EXPECT_EQ(attempt.answers[0].find_first_of("\r\n\x1b"), std::string::npos);
        if (!c.ok) {
            EXPECT_EQ(attempt.why, c.meaning);
        }
    }
}

TEST(Dyndns2Test, RefusalsWithoutACodeAndMissingAnswersFail) {
    {
        // A logon refused by the status alone reads as badauth.
        UpdateService service({"!"}, 0, 401);
        ASSERT_TRUE(service.Ready()) << service.Log();
        const UpdateAttempt attempt = SendDyndns2Update(RequestTo(service));
        EXPECT_FALSE(attempt.ok);
        EXPECT_TRUE(attempt.stop);
    }
    {
        // Two names, one answer line that is not shared: the second name went unanswered.
        UpdateService service({"!good 192.0.2.7\\nbadauth\\n", "!good 192.0.2.7\\n"});
        ASSERT_TRUE(service.Ready()) << service.Log();
        Dyndns2Request request = RequestTo(service);
        request.hosts = {"a.example.test", "b.example.test", "c.example.test"};
        UpdateAttempt attempt = SendDyndns2Update(request);
        EXPECT_FALSE(attempt.ok);
        EXPECT_TRUE(attempt.stop) << "one refused name stops the entry";
        ASSERT_EQ(attempt.answers.size(), 2u);
        EXPECT_EQ(attempt.answers[1].rfind("b.example.test: badauth", 0), 0u);
        // A single line answers for every name.
        attempt = SendDyndns2Update(request);
        EXPECT_TRUE(attempt.ok) << attempt.why;
    }
}

TEST(Dyndns2Test, SlowProviderEndsAtTheBound) {
    UpdateService service({"good"}, 10.0);
    ASSERT_TRUE(service.Ready()) << service.Log();
    Dyndns2Request request = RequestTo(service);
    request.boundMs = 1000;
    const auto start = std::chrono::steady_clock::now();
    const UpdateAttempt attempt = SendDyndns2Update(request);
    EXPECT_LT(SecondsSince(start), 2.5);
    EXPECT_FALSE(attempt.ok);
    EXPECT_FALSE(attempt.stop) << "a slow provider is tried again later";
    EXPECT_EQ(attempt.why,
              service.Base().substr(7) + " took the connection but sent no reply within 1 s");
}

// A provider reached over https (written so, or written without a scheme) that sends the
// update elsewhere: never to a plain http address, where the password and token would travel
// in clear. A plain http provider's redirects are still followed.
TEST(HttpsUpdateTest, NoSchemeMeansHttpsAndHttpsNeverFollowsARedirectToHttp) {
    TempDir dir;
    test::TestCertificates certs(dir.Path());
    ASSERT_TRUE(certs.Ok()) << certs.Error();
    UpdateService target({"good", "!OK"});
    ASSERT_TRUE(target.Ready()) << target.Log();
    auto server = [&](bool tls, bool moved) {
        std::vector<std::string> args{test::PeerScript("http_server.py")};
        if (tls) {
            args.insert(args.end(), {"--tls", certs.CertFile("server"), certs.KeyFile("server")});
        }
        if (moved) {
            args.insert(args.end(), {"--redirect", target.Base()});
        }
        return std::make_unique<test::ServerProcess>(test::kPython, args);
    };
    const auto secureMoved = server(true, true);
    const auto plainMoved = server(false, true);
    const auto secure = server(true, false);
    for (const auto* s : {secureMoved.get(), plainMoved.get(), secure.get()}) {
        ASSERT_TRUE(s->Ready()) << s->Log();
    }
    const std::string secureMovedAt = "127.0.0.1:" + std::to_string(secureMoved->Port());
    const std::string refusal = "talking to " + secureMovedAt + " failed: it redirected to " +
                                target.Base() + ", which a request over https does not follow";
    struct Case {
        bool dyndns2;
        std::string address;  // the Server or URL as written
        std::string why;      // "" when the update goes through
        size_t arrived;       // requests the http service has had after this one
    };
    const std::vector<Case> cases = {
        {true, "https://" + secureMovedAt, refusal, 0},
        {true, secureMovedAt, refusal, 0},
        {false, "https://" + secureMovedAt + "/update?h=%H", refusal, 0},
        {false, secureMovedAt + "/update?h=%H", refusal, 0},
        {false, "127.0.0.1:" + std::to_string(secure->Port()) + "/update?body=OK", "", 0},
        {true, "http://127.0.0.1:" + std::to_string(plainMoved->Port()), "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        UpdateAttempt attempt;
        if (c.dyndns2) {
            Dyndns2Request request = RequestTo(target);
            request.server = c.address;
            request.tls.caFile = certs.CaFile();
            attempt = SendDyndns2Update(request);
        } else {
            UrlRequest request;
            request.url = c.address;
            request.values.hosts = "home";
            request.tls.caFile = certs.CaFile();
            attempt = SendUrlUpdate(request);
        }
        EXPECT_EQ(attempt.ok, c.why.empty()) << attempt.why;
        EXPECT_EQ(attempt.why, c.why);
        EXPECT_EQ(target.Requests().size(), c.arrived);
    }
}

TEST(UrlUpdateTest, APeersLineIsCutWithoutHalfACharacter) {
    const std::string line = FirstLine(std::string(199, 'x') + "\xC3\xA9tail\nsecond");
    EXPECT_EQ(line, std::string(199, 'x') + "...");
    EXPECT_EQ(FirstLine("\r\n  ok\x07 done  \r\nnext"), "  ok done");
}

TEST(UrlUpdateTest, TokensAreReplacedOnceAndEncoded) {
    UrlTokenValues values;
    values.addresses = {"192.0.2.7", "2001:db8::7", "10.0.0.2", "fd00::2"};
    values.hosts = "home.example.test,www.example.test";
    values.user = "joe";
    values.password = "a&b=c %WI";
    EXPECT_EQ(ExpandUrlTemplate("https://x.test/u?ip=%WI&ip6=%WI6&lan=%I,%I6&h=%H&u=%U&p=%P&"
                                "keep=%2C%25",
                                values),
              "https://x.test/u?ip=192.0.2.7&ip6=2001%3Adb8%3A%3A7&lan=10.0.0.2,fd00%3A%3A2&"
              "h=home.example.test%2Cwww.example.test&u=joe&p=a%26b%3Dc%20%25WI&keep=%2C%25");
    EXPECT_EQ(UrlOrigin("https://me:token@dyn.example.test:8443/update?token=s3cret"),
              "https://dyn.example.test:8443");
}

TEST(UrlUpdateTest, JudgedByStatusAndExpectedText) {
    UpdateService service({"!OK\\n", "!KO\\n", "!OK"});
    ASSERT_TRUE(service.Ready()) << service.Log();
    UrlRequest request;
    request.url = service.Base() + "/update?domains=%H&ip=%WI&ipv6=%WI6";
    request.values.addresses.wan = "192.0.2.7";
    request.values.hosts = "home";
    request.expect = "OK";
    request.boundMs = 5000;
    UpdateAttempt attempt = SendUrlUpdate(request);
    EXPECT_TRUE(attempt.ok) << attempt.why;
    EXPECT_EQ(attempt.answers, std::vector<std::string>{"HTTP 200: OK"});
    attempt = SendUrlUpdate(request);
    EXPECT_FALSE(attempt.ok);
    EXPECT_EQ(attempt.why, "the answer does not contain \"OK\"");
    ASSERT_EQ(service.Requests().size(), 2u);
    EXPECT_EQ(service.Requests()[0].path, "/update");
    EXPECT_EQ(service.Requests()[0].query, "domains=home&ip=192.0.2.7&ipv6=");

    UpdateService refusing({"!no such token"}, 0, 403);
    ASSERT_TRUE(refusing.Ready()) << refusing.Log();
    request.url = refusing.Base() + "/update";
    request.expect.clear();
    attempt = SendUrlUpdate(request);
    EXPECT_FALSE(attempt.ok);
    EXPECT_EQ(attempt.answers, std::vector<std::string>{"HTTP 403: no such token"});
    EXPECT_EQ(attempt.why, refusing.Base().substr(7) + " answered with an error: 403 Forbidden");
}

CommandRequest Hook(const TempDir& dir, const std::string& command, long boundMs = 5000) {
    CommandRequest request;
    request.command = command;
    request.workDir = dir.Path();
    request.boundMs = boundMs;
    return request;
}

TEST(CommandHookTest, AddressesReachTheCommandOnlyThroughItsEnvironment) {
    TempDir dir;
    WriteFile(dir.File("hook.sh"),
              "env | grep '^ORVEX_' | LC_ALL=C sort > env.txt\necho \"hook ran\"\n");
    HookValues values;
    values.addresses = {"192.0.2.7", "2001:db8::7", "10.0.0.2", "fd00::2"};
    values.hosts = "home.example.test";
    values.ttl = 60;
    CommandRequest request = Hook(dir, "sh hook.sh");
    request.environment = HookEnvironment(values);
    ::setenv("ORVEX_WAN_IP", "stale value from the program's environment", 1);
    const UpdateAttempt attempt = RunCommandHook(request);
    ::unsetenv("ORVEX_WAN_IP");
    EXPECT_TRUE(attempt.ok) << attempt.why;
    EXPECT_EQ(attempt.answers, std::vector<std::string>{"exit status 0: hook ran"});
    EXPECT_EQ(ReadFile(dir.File("env.txt")),
              "ORVEX_HOSTS=home.example.test\nORVEX_LAN_IP6=fd00::2\nORVEX_LAN_IP=10.0.0.2\n"
              "ORVEX_PASSWORD=\nORVEX_SERVER=\nORVEX_TTL=60\nORVEX_USER=\n"
              "ORVEX_WAN_IP6=2001:db8::7\nORVEX_WAN_IP=192.0.2.7\nORVEX_ZONE=\n");
}

TEST(CommandHookTest, ExitStatusAndFirstLineAreTheAnswer) {
    TempDir dir;
    UpdateAttempt attempt =
        RunCommandHook(Hook(dir, "echo 'refused: bad key' >&2; echo more; exit 3"));
    EXPECT_FALSE(attempt.ok);
    EXPECT_EQ(attempt.answers, std::vector<std::string>{"exit status 3: refused: bad key"});
    EXPECT_EQ(attempt.why, "the command ended with exit status 3");

    // A job the command leaves in the background, holding the output open, does not hold
    // the cycle.
    const auto start = std::chrono::steady_clock::now();
    attempt = RunCommandHook(Hook(dir, "sleep 5 & echo started"));
    EXPECT_TRUE(attempt.ok) << attempt.why;
    EXPECT_LT(SecondsSince(start), 2.0);
}

TEST(CommandHookTest, TheBoundEndsTheWholeProcessGroup) {
    TempDir dir;
    const auto start = std::chrono::steady_clock::now();
    const UpdateAttempt attempt =
        RunCommandHook(Hook(dir, "(sleep 2; touch late.txt) & sleep 30", 1000));
    EXPECT_LT(SecondsSince(start), 2.0);
    EXPECT_FALSE(attempt.ok);
    EXPECT_EQ(attempt.answers,
              std::vector<std::string>{"no end within 1 second; the command was stopped"});
    ::sleep(2);
    EXPECT_FALSE(FileExists(dir.File("late.txt"))) << "the background job outlived the bound";
}

}  // namespace
}  // namespace orvex::ddns
