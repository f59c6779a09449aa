#include "platform/private_profile.h"

#include "platform/file_replace.h"
#include "platform/regular_file.h"

#include <vector>

namespace platform {

namespace {

const char blanks[] = " \t\v\f\r";

enum class LineKind { Other, Section, Key };

struct Line {
    std::size_t begin = 0;   // first byte of the content
    std::size_t end = 0;     // one past the content, before "\r\n" or "\n"
    std::size_t next = 0;    // start of the following line
    bool terminated = false; // ends in "\n"
    LineKind kind = LineKind::Other;
    std::string name;  // section or key name, blanks removed
    std::string value; // key value, blanks removed
};

std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool same_name(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

void classify(Line &line, const std::string &content)
{
    const std::string text = trimmed(content);
    if (text.empty() || text[0] == ';')
        return;
    if (text[0] == '[') {
        const auto close = text.rfind(']');
        if (close != std::string::npos && close > 0) {
            line.kind = LineKind::Section;
            line.name = trimmed(text.substr(1, close - 1));
        }
        return;
    }
    const auto equals = text.find('=');
    if (equals == std::string::npos)
        return;
    line.name = trimmed(text.substr(0, equals));
    if (line.name.empty())
        return;
    line.kind = LineKind::Key;
    line.value = trimmed(text.substr(equals + 1));
}

std::vector<Line> split_lines(const std::string &text)
{
    std::vector<Line> lines;
    std::size_t start = 0;
    // A UTF-8 byte order mark is not part of the first line's name.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        start = 3;
    while (start < text.size()) {
        Line line;
        line.begin = start;
        const auto newline = text.find('\n', start);
        line.terminated = newline != std::string::npos;
        line.end = line.terminated ? newline : text.size();
        line.next = line.terminated ? newline + 1 : text.size();
        if (line.end > line.begin && text[line.end - 1] == '\r')
            --line.end;
        classify(line, text.substr(line.begin, line.end - line.begin));
        lines.push_back(line);
        start = line.next;
    }
    return lines;
}

// Index of the section's header line and one past its last line; header == npos if absent.
struct SectionRange {
    std::size_t header = std::string::npos;
    std::size_t end = 0;
};

SectionRange find_section(const std::vector<Line> &lines, const std::string &section)
{
    SectionRange range;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != LineKind::Section)
            continue;
        if (range.header != std::string::npos) {
            range.end = i;
            return range;
        }
        if (same_name(lines[i].name, section))
            range.header = i;
    }
    range.end = lines.size();
    return range;
}

std::size_t find_key(const std::vector<Line> &lines, const SectionRange &range,
                     const std::string &key)
{
    for (std::size_t i = range.header + 1; i < range.end; ++i)
        if (lines[i].kind == LineKind::Key && same_name(lines[i].name, key))
            return i;
    return std::string::npos;
}

std::string line_end_of(const std::string &text)
{
    const auto newline = text.find('\n');
    if (newline != std::string::npos && (newline == 0 || text[newline - 1] != '\r'))
        return "\n";
    return "\r\n";
}

enum class ReadResult { Ok, Missing, Failed };

// Profiles are a few lines; a FIFO, a device or a file of megabytes in their place is no
// profile, and is neither waited on nor read without end.
constexpr std::uint64_t max_profile_size = 1024 * 1024;

ReadResult read_whole_file(const std::string &path, std::string &text)
{
    switch (read_regular_file(path, text, max_profile_size)) {
    case RegularRead::Ok:
        return ReadResult::Ok;
    case RegularRead::Missing:
        return ReadResult::Missing;
    default:
        return ReadResult::Failed;
    }
}

} // namespace

std::string profile_text_value(const std::string &text, const std::string &section,
                               const std::string &key, std::size_t buffer_size)
{
    const auto lines = split_lines(text);
    const SectionRange range = find_section(lines, section);
    if (range.header == std::string::npos || buffer_size == 0)
        return {};
    const auto index = find_key(lines, range, key);
    if (index == std::string::npos)
        return {};
    std::string value = lines[index].value;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    if (value.size() > buffer_size - 1)
        value.resize(buffer_size - 1);
    return value;
}

std::string profile_text_with_value(const std::string &text, const std::string &section,
                                    const std::string &key, const std::string &value)
{
    const auto lines = split_lines(text);
    const std::string line_end = line_end_of(text);
    const SectionRange range = find_section(lines, section);
    std::string result = text;

    if (range.header == std::string::npos) {
        if (!result.empty() && result.back() != '\n')
            result += line_end;
        result += "[" + section + "]" + line_end + key + "=" + value + line_end;
        return result;
    }

    const auto index = find_key(lines, range, key);
    if (index != std::string::npos) {
        const Line &line = lines[index];
        return result.replace(line.begin, line.end - line.begin, line.name + "=" + value);
    }

    // After the section's last line that is not blank, so the blank lines that part it from
    // the next section stay in place.
    std::size_t last = range.header;
    for (std::size_t i = range.header + 1; i < range.end; ++i)
        if (!trimmed(text.substr(lines[i].begin, lines[i].end - lines[i].begin)).empty())
            last = i;
    const Line &after = lines[last];
    if (after.terminated)
        return result.insert(after.next, key + "=" + value + line_end);
    return result.insert(after.next, line_end + key + "=" + value);
}

std::string read_private_profile_string(const std::string &file, const std::string &section,
                                        const std::string &key, std::size_t buffer_size)
{
    std::string text;
    if (read_whole_file(file, text) != ReadResult::Ok)
        return {};
    return profile_text_value(text, section, key, buffer_size);
}

bool write_private_profile_string(const std::string &file, const std::string &section,
                                  const std::string &key, const std::string &value)
{
    std::string text;
    // Rewriting a file that could not be read whole would lose its other lines.
    if (read_whole_file(file, text) == ReadResult::Failed)
        return false;
    const std::string updated = profile_text_with_value(text, section, key, value);
    // Through a file beside it and a rename: a write that runs out of room leaves the old
    // file whole instead of a truncated one.
    return replace_file(file, updated.data(), updated.size());
}

} // namespace platform
