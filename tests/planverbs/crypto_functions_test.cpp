// The script functions over key pairs, digests and base64, checked with the openssl tool and Python's base64.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "session.h"

using namespace testing_session;
namespace fs = std::filesystem;

namespace {

// Runs the script functions through runText and compares the results with independent tools, whose
// output this helper collects; it returns an empty text if the command cannot be started. The
// fixture points XDG_DATA_HOME at a temporary folder before the session starts, so key pairs made
// by the tests land there and vanish afterwards. A failing function answers "#0", while key
// generation prints its status as a number, which the tests read through Output::take.
std::string shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

class CryptoFunctions : public SessionTest {
  protected:
    // The user's own data folder, one per test process: new key pairs go there, never into the installation.
    void SetUp() override {
        // The process number keeps test processes that run side by side out of each other's keys.
        home = fs::temp_directory_path() / ("tervalo-keys-" + std::to_string(getpid()));
        fs::create_directories(home);
        // Set before the base class starts the session, so the session sees it from the beginning.
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        SessionTest::SetUp();
    }
    void TearDown() override {
        SessionTest::TearDown();
        unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    fs::path keys() { return home / "tervalo" / "parameter" / "keys"; }
    fs::path installed() { return fs::path(SYSdataDirectory()) / "parameter" / "keys"; }
    fs::path home;
};

TEST_F(CryptoFunctions, Base64BothWays) {
    // One, two and three bytes cover the padding cases: a gives YQ==, ab gives YWI= and abc gives
    // YWJj.
    const char* texts[] = {"a", "ab", "abc", "Flurstück 12/3", "x y=z+"};
    for (const char* t : texts) {
        std::string encoded = runText(std::string("s_base64encode \"") + t + "\"\n");
        EXPECT_EQ(encoded.size() % 4, 0u) << t;
        // The text sits in single quotes in the shell command, so the samples must not contain
        // one.
        std::string python = shell(std::string("python3 -c 'import base64,sys; sys.stdout.write(base64.b64encode(sys.argv[1].encode()).decode())' '") + t + "'");
        EXPECT_EQ(encoded, python) << t;
        EXPECT_EQ(runText("s_base64decode " + encoded + "\n"), t);
    }
    // Two words are two arguments and are refused; a text with blanks has to be quoted.
    EXPECT_EQ(runText("s_base64encode a b\n"), "#0");
    EXPECT_EQ(runText("s_base64decode\n"), "#0");
    EXPECT_EQ(runText("s_base64decode \"ab$c\"\n"), "#0") << "outside the alphabet";
}

TEST_F(CryptoFunctions, DigestsAndSalts) {
    std::string h = runText("s_hash geheim\n");
    // Base64 turns 32 bytes into 11 groups of four characters, which makes 44.
    EXPECT_EQ(h.size(), 44u);
    EXPECT_EQ(runText("s_hash geheim\n"), h);
    EXPECT_NE(runText("s_hash Geheim\n"), h);
    std::string salt = runText("s_generateSalt length/12\n");
    // 12 bytes make 4 groups, hence 16 characters; the call without a length gives the same size.
    EXPECT_EQ(salt.size(), 16u);
    EXPECT_EQ(runText("s_generateSalt\n").size(), 16u);
    EXPECT_NE(runText("s_generateSalt\n"), runText("s_generateSalt\n"));
    std::string p = runText("s_hashPassword password/geheim salt/" + salt + "\n");
    EXPECT_EQ(p.size(), 44u);
    // Naming 1000 rounds changes nothing, so that is the number used when none is given.
    EXPECT_EQ(runText("s_hashPassword password/geheim salt/" + salt + " rounds/1000\n"), p);
    EXPECT_NE(runText("s_hashPassword password/geheim\n"), p);
    // Without a salt the digest of the password alone, as s_hash gives it.
    EXPECT_EQ(runText("s_hashPassword password/geheim\n"), h);
    EXPECT_EQ(runText("s_hashPassword salt/" + salt + "\n"), "#0");
}

TEST_F(CryptoFunctions, KeyPairsAndEncryption) {
    std::string name = "test-" + std::to_string(getpid());
    // Empties the output, so the next take holds nothing but the status of this command.
    Output::take();
    ASSERT_EQ(runText("s_generateKeypair " + name + "\n"), "#0");
    EXPECT_EQ(Output::take(), "0\n");
    fs::path priv = keys() / (name + ".pem"), pub = keys() / (name + ".pub.pem");
    struct stat st{};
    ASSERT_EQ(stat(priv.c_str(), &st), 0);
    // Just the owner may read and write the private key.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(installed() / (name + ".pem"))) << "nothing is written into the installation";
    EXPECT_NE(shell("openssl pkey -pubin -in " + pub.string() + " -noout -text").find("3072 bit"), std::string::npos);
    // An existing pair is kept; a name that is no plain file name is refused.
    std::string before = shell("cat " + priv.string());
    runText("s_generateKeypair " + name + "\n");
    // Status 2 reports an existing pair and 1 a refused name; the comparison below shows that the
    // key file was left as it was.
    EXPECT_EQ(Output::take(), "2\n");
    EXPECT_EQ(shell("cat " + priv.string()), before);
    runText("s_generateKeypair ../weg\n");
    EXPECT_EQ(Output::take(), "1\n");
    fs::remove(priv);
    fs::remove(pub);

    // The default pair encrypts and decrypts; openssl reads the cipher text with the same key.
    fs::path defPriv = keys() / "default.pem";
    // A default pair that is already there is used and kept; just one made here is removed at the
    // end.
    bool made = !fs::exists(defPriv);
    if (made) {
        runText("s_generateKeypair\n");
        EXPECT_EQ(Output::take(), "0\n");
    }
    std::string cipher = runText("s_encrypt \"Flurstück 12/3\"\n");
    // A 3072-bit key gives 384 bytes of cipher text, written as 768 hex digits.
    EXPECT_EQ(cipher.size(), 768u) << cipher;
    EXPECT_NE(runText("s_encrypt \"Flurstück 12/3\"\n"), cipher) << "OAEP is randomised";
    EXPECT_EQ(runText("s_decrypt " + cipher + "\n"), "Flurstück 12/3");
    // The hex text is turned back into raw bytes for openssl. Both digests are named because
    // openssl would otherwise assume SHA-1 for the padding.
    std::string viaTool = shell("python3 -c 'import sys; sys.stdout.buffer.write(bytes.fromhex(sys.argv[1]))' " + cipher + " | openssl pkeyutl -decrypt -inkey " +
                                defPriv.string() + " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 " +
                                "-pkeyopt rsa_mgf1_md:sha256");
    EXPECT_EQ(viaTool, "Flurstück 12/3");
    std::string damaged = cipher;
    // Swapping between 0 and 1 makes sure the digit really changes and stays a valid hex digit.
    damaged[10] = damaged[10] == '0' ? '1' : '0';
    EXPECT_EQ(runText("s_decrypt " + damaged + "\n"), "#0");
    // With SHA-256 padding this key could take 384 - 66 = 318 bytes, so the limit of 256 is the
    // function's own.
    EXPECT_EQ(runText("s_encrypt \"" + std::string(300, 'x') + "\"\n"), "#0") << "longer than 256 bytes";
    if (made) {
        fs::remove(defPriv);
        fs::remove(keys() / "default.pub.pem");
    }
}

} // namespace
