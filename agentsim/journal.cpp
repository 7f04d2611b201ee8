#include "journal.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace qx::sim {

namespace {

std::mutex g_journalMutex;

// Index just past the JSON string literal that starts at `open` (a '"'), or npos.
std::size_t endOfString(const std::string& text, std::size_t open) {
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return std::string::npos;
}

std::size_t skipSpace(const std::string& text, std::size_t i) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    return i;
}

// End of the value starting at `i`: a string literal, a balanced object or array, or a
// bare scalar up to the next delimiter. Unterminated values run to the end of the text.
std::size_t endOfValue(const std::string& text, std::size_t i) {
    if (i >= text.size()) {
        return i;
    }
    if (text[i] == '"') {
        const std::size_t end = endOfString(text, i);
        return end == std::string::npos ? text.size() : end;
    }
    if (text[i] == '{' || text[i] == '[') {
        int depth = 0;
        for (std::size_t j = i; j < text.size(); ++j) {
            if (text[j] == '"') {
                const std::size_t end = endOfString(text, j);
                if (end == std::string::npos) {
                    return text.size();
                }
                j = end - 1;
            } else if (text[j] == '{' || text[j] == '[') {
                ++depth;
            } else if ((text[j] == '}' || text[j] == ']') && --depth == 0) {
                return j + 1;
            }
        }
        return text.size();
    }
    std::size_t j = i;
    while (j < text.size() && text[j] != ',' && text[j] != '}' && text[j] != ']' &&
           !std::isspace(static_cast<unsigned char>(text[j]))) {
        ++j;
    }
    return j;
}

}  // namespace

bool isSecretKey(const std::string& key) {
    std::string lower = key;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key == "SECRET" || lower.find("pass") != std::string::npos;
}

nlohmann::json redactJson(const nlohmann::json& value) {
    if (value.is_object()) {
        nlohmann::json copy = nlohmann::json::object();
        for (const auto& [key, member] : value.items()) {
            copy[key] = isSecretKey(key) ? nlohmann::json(kRedacted) : redactJson(member);
        }
        return copy;
    }
    if (value.is_array()) {
        nlohmann::json copy = nlohmann::json::array();
        for (const auto& element : value) {
            copy.push_back(redactJson(element));
        }
        return copy;
    }
    return value;
}

std::string redactText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '"') {
            out += text[i++];
            continue;
        }
        const std::size_t end = endOfString(text, i);
        if (end == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        out.append(text, i, end - i);
        // A string followed by ':' is a member name; its raw characters are compared, which
        // is enough for the plain ASCII names that carry secrets.
        const std::size_t colon = skipSpace(text, end);
        const std::string key = text.substr(i + 1, end - i - 2);
        i = end;
        if (colon < text.size() && text[colon] == ':' && isSecretKey(key)) {
            const std::size_t valueStart = skipSpace(text, colon + 1);
            out.append(text, end, valueStart - end);
            out += '"';
            out += kRedacted;
            out += '"';
            i = endOfValue(text, valueStart);
        }
    }
    return out;
}

void journal(const nlohmann::json& record) {
    const char* path = std::getenv("QXDK_SIM_JOURNAL");
    if (path == nullptr || *path == '\0') {
        return;
    }
    const std::string line =
        record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::lock_guard<std::mutex> lock(g_journalMutex);
    // Opened per record: the journal survives dlclose/dlopen and a crash of the caller.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

}  // namespace qx::sim
