#pragma once
// Machine scripts read line by line: the reader, and the run of a script.
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// Reads lines from a source of bytes through one buffer, without copying them: a line ends at
// its '\n' (which is not part of it) or at the end of the input, so a last line without one is
// still a line. A line longer than the buffer grows it.
class LineReader {
public:
    // Fills `into` with up to `room` bytes; returns how many, 0 at the end, -1 on an error
    // (with errno set).
    using Source = std::function<ptrdiff_t(char* into, size_t room)>;
    static constexpr size_t kChunk = size_t{1} << 16;

    explicit LineReader(Source source);
    // The next line, valid until the next call; false at the end or on an error.
    bool Next(std::string_view& line);
    bool Failed() const { return failed_; }
    std::string Error() const;

private:
    Source source_;
    std::vector<char> buffer_;
    size_t start_ = 0;    // of the line begun
    size_t scanned_ = 0;  // searched for '\n' up to here
    size_t end_ = 0;      // of the bytes read
    bool ended_ = false;
    bool failed_ = false;
    int error_ = 0;
};

// Runs a machine script from in, writing dumps to out and messages to err. Returns the exit
// status: 0 when every line was carried out, 2 at the first bad line (named by its number), 1
// when the script could not be read to its end.
int RunScript(LineReader& in, std::ostream& out, std::ostream& err);
int RunScript(std::istream& in, std::ostream& out, std::ostream& err);
int RunScript(int fd, std::ostream& out, std::ostream& err);
