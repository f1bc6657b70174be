// The dynamic DNS entries as stored: scrambled secrets, a Save that keeps the last result a
// cycle wrote meanwhile, and a result that never lands on an entry edited since.

#include <algorithm>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "settings/DynamicDnsKinds.h"
#include "settings/DynamicDnsSettings.h"

namespace orvex {
namespace {

using test::TempDir;

const std::string kKey = "hoKeyKey";

DynamicDnsEntry Rfc2136Entry() {
    DynamicDnsEntry e;
    e.Protocol = kDdnsRfc2136;
    e.Server = "127.0.0.1";
    e.Hosts = "home.example.test,www.example.test";
    e.Zone = "example.test";
    e.TSIGName = "orvex-key";
    e.TSIGSecret = "c2VjcmV0IHNlY3JldCBzZWNyZXQgc2VjcmV0IHNlY3JldCE=";  // 48 characters
    e.TTL = 60;
    e.Family = kDdnsFamilyBoth;
    return e;
}

TEST(DynamicDnsSettingsTest, EntriesRoundTripWithSecretsScrambled) {
    TempDir dir;
    Profile ini(dir.File("Orvex.ini"));
    DynamicDnsEntry dyn;
    dyn.Server = "members.example.test";
    dyn.Hosts = "home.example.test";
    dyn.User = "joe";
    dyn.Password = std::string(300, 'k');  // a provider's token, longer than the limit
    DynamicDnsEntry rfc = Rfc2136Entry();
    rfc.Suffix = "::1234";
    ASSERT_TRUE(WriteDynamicDnsEntries(ini, kKey, {dyn, rfc}));

    const std::string text = test::ReadFile(ini.Path());
    EXPECT_EQ(text.find("c2VjcmV0"), std::string::npos) << "secret stored in clear";
    // Only the entry that has a Suffix writes the key.
    EXPECT_EQ(text.find("Suffix1"), std::string::npos);
    EXPECT_NE(text.find("Suffix2=::1234"), std::string::npos);
    EXPECT_NE(text.find("Count=2"), std::string::npos);

    const auto back = ReadDynamicDnsEntries(ini, kKey);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].Password, dyn.Password.substr(0, kMaxDdnsPasswordLength))
        << "a token of 256 characters survives, scrambled";
    EXPECT_EQ(text.find("kkkkkkkk"), std::string::npos) << "password stored in clear";
    EXPECT_TRUE(SameDynamicDnsTarget(back[1], rfc)) << "the whole TSIG secret survives";
    EXPECT_EQ(back[1].TTL, 60);

    ASSERT_TRUE(WriteDynamicDnsEntries(ini, kKey, {}));
    EXPECT_EQ(test::ReadFile(ini.Path()).find("DynamicDNS"), std::string::npos);
}

TEST(DynamicDnsSettingsTest, SaveKeepsTheLastResultOfUnchangedEntriesOnly) {
    TempDir dir;
    Profile ini(dir.File("Orvex.ini"));
    DynamicDnsEntry a = Rfc2136Entry();
    DynamicDnsEntry b = a;
    b.Hosts = "other.example.test";
    ASSERT_TRUE(WriteDynamicDnsEntries(ini, kKey, {a, b}));
    // A cycle records both results after the page read the entries.
    ASSERT_TRUE(WriteDynamicDnsResult(ini, kKey, 0, a, "192.0.2.1", "2026-12-01T10:00:00Z"));
    ASSERT_TRUE(WriteDynamicDnsResult(ini, kKey, 1, b, "192.0.2.1", "2026-12-01T10:00:01Z"));

    // The page saves with `a` moved second and `b` edited: `a` keeps its result, `b` loses it.
    DynamicDnsEntry edited = b;
    edited.TTL = 120;
    ASSERT_TRUE(WriteDynamicDnsEntries(ini, kKey, {edited, a}));
    const auto back = ReadDynamicDnsEntries(ini, kKey);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].LastAddress, "");
    EXPECT_EQ(back[1].LastAddress, "192.0.2.1");
    EXPECT_EQ(back[1].LastUpdate, "2026-12-01T10:00:00Z");

    // A result for the entry as it was before the edit lands nowhere.
    EXPECT_FALSE(WriteDynamicDnsResult(ini, kKey, 0, b, "192.0.2.9", "2026-12-02T00:00:00Z"));
    EXPECT_FALSE(WriteDynamicDnsResult(ini, kKey, 5, a, "192.0.2.9", "2026-12-02T00:00:00Z"));
    EXPECT_EQ(ReadDynamicDnsEntries(ini, kKey)[0].LastAddress, "");
}

TEST(DynamicDnsSettingsTest, AbsentOrWrongCountReadsAsFewEntries) {
    TempDir dir;
    Profile ini(dir.File("Orvex.ini"));
    EXPECT_TRUE(ReadDynamicDnsEntries(ini, kKey).empty());
    ini.WriteString(kSectionDynamicDns, "Count", "-3");
    EXPECT_TRUE(ReadDynamicDnsEntries(ini, kKey).empty());
    ini.WriteString(kSectionDynamicDns, "Count", "1");
    const auto one = ReadDynamicDnsEntries(ini, kKey);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].Protocol, kDdnsDyndns2);
    EXPECT_EQ(one[0].Family, kDdnsFamily4);
    EXPECT_EQ(one[0].TTL, kDefaultDdnsTtl);
}

}  // namespace
}  // namespace orvex

namespace orvex {
namespace {

TEST(DynamicDnsSettingsTest, ListingHidesTokensInUrlsAndTheCommand) {
    struct Case {
        std::string text;
        bool queryValues;
        std::string shown;
    };
    const Case cases[] = {
        {"https://joe:s3cret@update.example.test/nic/update?x=1", false,
         "https://***@update.example.test/nic/update?x=1"},
        {"https://update.example.test/u?domains=%H&token=abc123&ip=%WI#frag", true,
         "https://update.example.test/u?domains=***&token=***&ip=***#***"},
        {"https://a:b@update.example.test/u/tok/?flag&ip=1", true,
         "https://***@update.example.test/u/tok/?flag&ip=***"},
        {"http://lookup.example.test/ip", false, "http://lookup.example.test/ip"},
        {"joe@example.test", false, "joe@example.test"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MaskUrlSecrets(c.text, c.queryValues), c.shown) << c.text;
    }
    DynamicDnsEntry e;
    e.Protocol = kDdnsCommand;
    e.Command = "update --token abc123";
    e.Server = "https://joe:pw@api.example.test";
    const std::vector<std::string> lines = DynamicDnsListing({e});
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Command1=***"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Server1=https://***@api.example.test"),
              lines.end());
}

}  // namespace
}  // namespace orvex
