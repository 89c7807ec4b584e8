// SendMail: hands a mail to the workstation's mail programs. Without IMMEDIATELY the mail window of the desktop
// (`xdg-email`, setting "SYSTEM.MailWindowProgram") opens pre-filled on a thread of its own; with IMMEDIATELY
// the mail goes at once to the submission program (`sendmail`, setting "SYSTEM.MailProgram") as a MIME
// message, and the outcome is reported. Programs run from argument vectors, never through a shell.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core.h"
#include "support/files.h"

namespace {

struct MailRecipient {
    int recipientClass; // 1 TO, 2 CC, 3 BCC
    std::string name, address;
};

struct MailMessage {
    std::string subject, noteText, dateReceived;
    std::vector<MailRecipient> recipients;
    std::vector<std::string> files;
};

std::string trimmed(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::vector<std::string> splitList(const char* list) {
    std::vector<std::string> out;
    if (!list) return out;
    std::string entry;
    for (const char* p = list;; ++p) {
        if (*p == ';' || !*p) {
            if (!trimmed(entry).empty()) out.push_back(trimmed(entry));
            entry.clear();
            if (!*p) break;
        } else {
            entry += *p;
        }
    }
    return out;
}

// "Name" <address> gives name and address; any other entry is an address alone.
void addRecipients(std::vector<MailRecipient>& out, const char* list, int recipientClass) {
    for (const std::string& e : splitList(list)) {
        MailRecipient r{recipientClass, "", e};
        std::size_t q = e.find('"'), lt = e.find('<');
        if (q != std::string::npos && lt != std::string::npos) {
            std::size_t q2 = e.find('"', q + 1);
            r.name = e.substr(q + 1, q2 == std::string::npos ? std::string::npos : q2 - q - 1);
            std::size_t gt = e.find('>', lt + 1);
            r.address = trimmed(e.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1));
        }
        out.push_back(r);
    }
}

bool readWholeFile(const char* file, std::string& text) {
    std::FILE* f = util_openOnSearchPath(file, "rb", 0);
    if (!f) return false;
    text.clear();
    char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return true;
}

// A header value or an address that would end its line, or an address a program would read as an option.
bool unsafeField(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

std::string setting(WorkFile* ctx, const char* name, const char* dflt) {
    char value[1024];
    DBgetVariableText(ctx, name, value, dflt, 8, sizeof value);
    return value[0] ? value : dflt;
}

// Runs a program with `args`, `input` on its standard input; answers its exit status, or -1 when it did not
// run. The input is read from a private temporary file, not a pipe: a program that ends before it read the
// whole message cannot end the session with SIGPIPE, and the session never waits for it to read.
int runProgram(const std::vector<std::string>& args, const std::string* input) {
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::FILE* staged = nullptr;
    if (input) {
        staged = std::tmpfile();
        if (!staged) return -1;
        bool written = std::fwrite(input->data(), 1, input->size(), staged) == input->size();
        if (std::fflush(staged) != 0 || !written || std::fseek(staged, 0, SEEK_SET) != 0) {
            std::fclose(staged);
            return -1;
        }
    }
    ProcessStart how{argv.data()};
    if (staged) how.input = fileno(staged);
    int pid = -1;
    int rc = SYSstartProcess(how, &pid);
    if (staged) std::fclose(staged);
    int code = -1;
    return rc == 0 && SYSwaitProcess(pid, &code) == 0 ? code : -1;
}

std::string base64(const std::string& data) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t line = 0;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        uint32_t v = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
        if (i + 2 < data.size()) v |= static_cast<unsigned char>(data[i + 2]);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += i + 1 < data.size() ? table[(v >> 6) & 63] : '=';
        out += i + 2 < data.size() ? table[v & 63] : '=';
        if ((line += 4) >= 76) {
            out += "\r\n";
            line = 0;
        }
    }
    if (line) out += "\r\n";
    return out;
}

bool plainAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// A header word in UTF-8 where it is not plain ASCII.
std::string headerText(const std::string& s) {
    if (plainAscii(s)) return s;
    std::string b = base64(s);
    b.erase(std::remove(b.begin(), b.end(), '\r'), b.end());
    b.erase(std::remove(b.begin(), b.end(), '\n'), b.end());
    return "=?UTF-8?B?" + b + "?=";
}

std::string quotedName(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A name in quotes, or as an encoded word where it is not plain ASCII (encoded words may not stand in quotes).
std::string displayName(const std::string& s) {
    return plainAscii(s) ? quotedName(s) : headerText(s);
}

// A file name parameter; one that is not plain ASCII in the percent form of RFC 2231.
std::string fileNameParameter(const std::string& s) {
    if (plainAscii(s)) return "filename=" + quotedName(s);
    std::string out = "filename*=UTF-8''";
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string addressList(const MailMessage& m, int recipientClass) {
    std::string out;
    for (const MailRecipient& r : m.recipients) {
        if (r.recipientClass != recipientClass) continue;
        if (!out.empty()) out += ", ";
        out += r.name.empty() ? r.address : displayName(r.name) + " <" + r.address + ">";
    }
    return out;
}

std::string crlf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

// The mail as the submission program takes it; false with the path of an attachment that cannot be read.
bool composeMessage(const MailMessage& m, std::string& out, std::string& unreadable) {
    char date[80];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S %z", &local);
    out = "Date: " + std::string(date) + "\r\n";
    if (std::string to = addressList(m, 1); !to.empty()) out += "To: " + to + "\r\n";
    if (std::string cc = addressList(m, 2); !cc.empty()) out += "Cc: " + cc + "\r\n";
    out += "Subject: " + headerText(m.subject) + "\r\nMIME-Version: 1.0\r\n";
    const std::string textPart = "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                                 base64(crlf(m.noteText));
    if (m.files.empty()) {
        out += textPart;
        return true;
    }
    const std::string boundary = "=_tervalo_" + std::to_string(static_cast<long long>(now)) + "_" +
                                 std::to_string(static_cast<long long>(getpid()));
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n" + textPart;
    for (const std::string& path : m.files) {
        std::string data;
        if (!readWholeFile(path.c_str(), data)) {
            unreadable = path;
            return false;
        }
        std::size_t slash = path.find_last_of("/\\");
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        out += "--" + boundary + "\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n";
        out += "Content-Disposition: attachment; " + fileNameParameter(name) + "\r\n\r\n";
        out += base64(data);
    }
    out += "--" + boundary + "--\r\n";
    return true;
}

// The desktop's mail window, pre-filled; returns when the user has sent or closed it. Its outcome is not
// reported.
void displayMailWindow(std::string program, MailMessage m) {
    std::vector<std::string> args{program};
    if (!m.subject.empty()) args.insert(args.end(), {"--subject", m.subject});
    if (!m.noteText.empty()) args.insert(args.end(), {"--body", m.noteText});
    for (const MailRecipient& r : m.recipients)
        if (r.recipientClass != 1) args.insert(args.end(), {r.recipientClass == 2 ? "--cc" : "--bcc", r.address});
    for (const std::string& f : m.files) args.insert(args.end(), {"--attach", f});
    for (const MailRecipient& r : m.recipients)
        if (r.recipientClass == 1) args.push_back(r.address);
    runProgram(args, nullptr);
}

} // namespace

TERVALO_EXPORT CommandResult SendMail(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2 || SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "SendMail", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    const char* to = SYShasValueSwitchText(argc, argv, "TO");
    const char* cc = SYShasValueSwitchText(argc, argv, "CC");
    const char* bcc = SYShasValueSwitchText(argc, argv, "BCC");
    const char* subject = SYShasValueSwitchText(argc, argv, "SUBJECT");
    const char* body = SYShasValueSwitchText(argc, argv, "BODY");
    const char* bodyFile = SYShasValueSwitchText(argc, argv, "BFILE");
    const char* signature = SYShasValueSwitchText(argc, argv, "SIGNATUR");
    const char* signatureFile = SYShasValueSwitchText(argc, argv, "SFILE");
    const char* attachments = SYShasValueSwitchText(argc, argv, "ATTACHMENT");
    const bool immediately = SYShasSwitch(argc, argv, "IMMEDIATELY");
    if (immediately) {
        if (!to) {
            SYSmessageEx(ctx, "SendMail", 3, 3, nullptr, "TO");
            return 1;
        }
        if (!subject) SYSmessageEx(ctx, "SendMail", 3, 1, nullptr, "SUBJECT");
        if (!body && !bodyFile) SYSmessageEx(ctx, "SendMail", 3, 3, nullptr, "BODY");
    }
    std::string bodyText = body ? body : "", signatureText = signature ? signature : "";
    bool hasBody = body != nullptr, hasSignature = signature != nullptr;
    if (bodyFile) {
        std::string t;
        if (readWholeFile(bodyFile, t)) {
            bodyText = t;
            hasBody = true;
        } else {
            SYSmessageEx(ctx, "SYSERROR_EX", 415, 3, nullptr, bodyFile);
        }
    }
    if (signatureFile) {
        std::string t;
        if (readWholeFile(signatureFile, t)) {
            signatureText = t;
            hasSignature = true;
        } else {
            SYSmessageEx(ctx, "SYSERROR_EX", 415, 3, nullptr, signatureFile);
        }
    }
    MailMessage m;
    m.subject = subject ? subject : "";
    m.noteText = hasBody && hasSignature ? bodyText + "\n" + signatureText : hasBody ? bodyText : signatureText;
    char date[40];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y/%m/%d %H:%M", &local);
    m.dateReceived = date;
    addRecipients(m.recipients, to, 1);
    addRecipients(m.recipients, cc, 2);
    addRecipients(m.recipients, bcc, 3);
    m.files = splitList(attachments);
    // A line break in a header field would write headers of its own; a leading "-" would be read as an option.
    for (const MailRecipient& r : m.recipients)
        if (unsafeField(r.name) || unsafeField(r.address) || r.address.empty() || r.address[0] == '-') {
            SYSmessageEx(ctx, "SendMail", 7, 3, nullptr, r.address.c_str());
            return 1;
        }
    if (unsafeField(m.subject)) {
        SYSmessageEx(ctx, "SendMail", 7, 3, nullptr, "SUBJECT");
        return 1;
    }
    for (const std::string& f : m.files)
        if (f[0] == '-') {
            SYSmessageEx(ctx, "SendMail", 7, 3, nullptr, f.c_str());
            return 1;
        }

    if (!immediately) {
        std::string program = setting(ctx, "SYSTEM.MailWindowProgram", "xdg-email");
        std::thread window(displayMailWindow, program, std::move(m));
        unsigned id = static_cast<unsigned>(std::hash<std::thread::id>{}(window.get_id()) & 0xFFFF);
        window.detach();
        IOpprintf("ThreadID: Planverbs, sendmail, SendMail(displayMailWindow): 0x%04x\n", id);
        return 0;
    }
    std::string message, unreadable;
    int code;
    if (!composeMessage(m, message, unreadable)) {
        SYSmessageEx(ctx, "SYSERROR_EX", 415, 3, nullptr, unreadable.c_str());
        code = -2;
    } else {
        std::vector<std::string> args{setting(ctx, "SYSTEM.MailProgram", "/usr/sbin/sendmail"), "-i", "--"};
        for (const MailRecipient& r : m.recipients) args.push_back(r.address);
        code = runProgram(args, &message);
    }
    if (code == 0) {
        SYSmessageEx(ctx, "SendMail", 4, 1, nullptr, to);
    } else {
        SYSmessageEx(ctx, "SendMail", 5, 3);
        if (getEcho(ctx) & 0x10) SYSmessageEx(ctx, "SendMail", 6, 1, nullptr, code);
    }
    return 0;
}
