// The IMAP target read from its address: every form the export takes, and each refusal as a value.
#include <gtest/gtest.h>

#include "common/Messages.h"
#include "imap/ImapTarget.h"

namespace kamo {
namespace {

TEST(ImapTarget, ReadsEveryForm) {
    struct Case {
        std::string url;
        std::string user, host;
        uint16_t port;
        std::string folder;
        ImapTls tls;
    };
    const std::vector<Case> cases{
        {"imaps://kamo@mail.example.jp/Archive", "kamo", "mail.example.jp", 993, "Archive", ImapTls::Implicit},
        {"imap://kamo@mail.example.jp/Archive", "kamo", "mail.example.jp", 143, "Archive", ImapTls::StartTls},
        {"IMAPS://kamo@Mail.Example.JP/Archive", "kamo", "Mail.Example.JP", 993, "Archive", ImapTls::Implicit},
        // Ports at both ends of the range, and named for the other scheme.
        {"imaps://kamo@mail.example.jp:1/A", "kamo", "mail.example.jp", 1, "A", ImapTls::Implicit},
        {"imaps://kamo@mail.example.jp:65535/A", "kamo", "mail.example.jp", 65535, "A", ImapTls::Implicit},
        {"imap://kamo@mail.example.jp:993/A", "kamo", "mail.example.jp", 993, "A", ImapTls::StartTls},
        // No folder, an empty one or a slash alone: INBOX.
        {"imaps://kamo@mail.example.jp", "kamo", "mail.example.jp", 993, "INBOX", ImapTls::Implicit},
        {"imaps://kamo@mail.example.jp/", "kamo", "mail.example.jp", 993, "INBOX", ImapTls::Implicit},
        // Levels, trailing slashes dropped, percent-encoded UTF-8 and raw UTF-8.
        {"imaps://kamo@h/PostPet/2001/", "kamo", "h", 993, "PostPet/2001", ImapTls::Implicit},
        {"imaps://kamo@h/%E5%8F%97%E4%BF%A1%E7%AE%B1", "kamo", "h", 993, "\u53d7\u4fe1\u7bb1", ImapTls::Implicit},
        {"imaps://kamo@h/\u30dd\u30b9\u30c8\u30da\u30c3\u30c8 & Co", "kamo", "h", 993,
         "\u30dd\u30b9\u30c8\u30da\u30c3\u30c8 & Co", ImapTls::Implicit},
        // A mail address as user: encoded, or bare (the host follows the last "@").
        {"imaps://kamo%40example.jp@mail.example.jp/A", "kamo@example.jp", "mail.example.jp", 993, "A",
         ImapTls::Implicit},
        {"imaps://kamo@example.jp@mail.example.jp/A", "kamo@example.jp", "mail.example.jp", 993, "A",
         ImapTls::Implicit},
        // Addresses: IPv4, IPv6 in brackets with and without a port.
        {"imaps://kamo@127.0.0.1:10993/A", "kamo", "127.0.0.1", 10993, "A", ImapTls::Implicit},
        {"imaps://kamo@[::1]/A", "kamo", "::1", 993, "A", ImapTls::Implicit},
        {"imap://kamo@[2001:db8::1]:1143/A", "kamo", "2001:db8::1", 1143, "A", ImapTls::StartTls},
        // Plain IMAP to this computer's own addresses.
        {"imap+plain://kamo@127.0.0.1:1143/A", "kamo", "127.0.0.1", 1143, "A", ImapTls::None},
        {"imap+plain://kamo@[::1]/A", "kamo", "::1", 143, "A", ImapTls::None},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseImapTarget(c.url);
        ASSERT_TRUE(std::holds_alternative<ImapTarget>(parsed))
            << c.url << ": " << MessageOf(std::get<Failure>(parsed));
        const auto& target = std::get<ImapTarget>(parsed);
        EXPECT_EQ(target.user, c.user) << c.url;
        EXPECT_EQ(target.host, c.host) << c.url;
        EXPECT_EQ(target.port, c.port) << c.url;
        EXPECT_EQ(target.folder, c.folder) << c.url;
        EXPECT_EQ(target.tls, c.tls) << c.url;
    }
}

TEST(ImapTarget, RefusesWhatItCannotUseAndSaysWhy) {
    struct Case {
        std::string url;
        FailureCode code;
    };
    const std::vector<Case> cases{
        {"", FailureCode::ImapUrlNotUnderstood},
        {"mail.example.jp", FailureCode::ImapUrlNotUnderstood},
        {"https://kamo@mail.example.jp/A", FailureCode::ImapUrlNotUnderstood},
        {"imaps:/kamo@mail.example.jp/A", FailureCode::ImapUrlNotUnderstood},
        {"imaps://kamo@/A", FailureCode::ImapUrlNotUnderstood},
        {"imaps://kamo@mail example.jp/A", FailureCode::ImapUrlNotUnderstood},
        {"imaps://kamo@[::1/A", FailureCode::ImapUrlNotUnderstood},
        {"imaps://kamo@[not-v6]/A", FailureCode::ImapUrlNotUnderstood},
        {"imaps://kamo@[::1]x/A", FailureCode::ImapUrlNotUnderstood},
        {"imaps://ka%4mo@mail.example.jp/A", FailureCode::ImapUrlNotUnderstood},
        {"imaps://kamo@h/A%E", FailureCode::ImapUrlNotUnderstood},
        {"imaps://kamo@h/A?x=1", FailureCode::ImapUrlNotUnderstood},
        // No user.
        {"imaps://mail.example.jp/A", FailureCode::ImapUserMissing},
        {"imaps://@mail.example.jp/A", FailureCode::ImapUserMissing},
        {"imaps://mail.example.jp", FailureCode::ImapUserMissing},
        // A password never comes in the address.
        {"imaps://kamo:secret@mail.example.jp/A", FailureCode::ImapPasswordInUrl},
        {"imaps://kamo:@mail.example.jp/A", FailureCode::ImapPasswordInUrl},
        // Ports out of range or not a number.
        {"imaps://kamo@h:0/A", FailureCode::ImapPortInvalid},
        {"imaps://kamo@h:65536/A", FailureCode::ImapPortInvalid},
        {"imaps://kamo@h:/A", FailureCode::ImapPortInvalid},
        {"imaps://kamo@h:99x/A", FailureCode::ImapPortInvalid},
        {"imaps://kamo@h:-1/A", FailureCode::ImapPortInvalid},
        {"imaps://kamo@[::1]:/A", FailureCode::ImapPortInvalid},
        // A folder that is not UTF-8.
        {"imaps://kamo@h/%82%A0", FailureCode::ImapFolderNotUtf8},
        // Plain IMAP anywhere but 127.0.0.1 and ::1: a name, another loopback address, a private one.
        {"imap+plain://kamo@mail.example.jp/A", FailureCode::ImapPlainToRemote},
        {"imap+plain://kamo@localhost/A", FailureCode::ImapPlainToRemote},
        {"imap+plain://kamo@127.0.0.2/A", FailureCode::ImapPlainToRemote},
        {"imap+plain://kamo@192.168.1.10/A", FailureCode::ImapPlainToRemote},
        {"imap+plain://kamo@[::2]/A", FailureCode::ImapPlainToRemote},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseImapTarget(c.url);
        ASSERT_TRUE(std::holds_alternative<Failure>(parsed)) << c.url;
        EXPECT_EQ(std::get<Failure>(parsed).Code(), c.code)
            << c.url << ": " << FailureName(std::get<Failure>(parsed).Code());
        // Every refusal has its words; none repeats a password.
        const std::string words = MessageOf(std::get<Failure>(parsed));
        EXPECT_FALSE(words.empty()) << c.url;
        EXPECT_EQ(words.find("secret"), std::string::npos) << words;
    }
}

TEST(ImapTarget, LoopbackIsTheTwoAddressesOnly) {
    struct Case {
        std::string host;
        bool loopback;
    };
    const std::vector<Case> cases{{"127.0.0.1", true},         {"::1", true},        {"0:0:0:0:0:0:0:1", true},
                                  {"127.0.0.2", false},        {"localhost", false}, {"::", false},
                                  {"::ffff:127.0.0.1", false}, {"10.0.0.1", false},  {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsLoopbackAddress(c.host), c.loopback) << c.host;
}

} // namespace
} // namespace kamo
