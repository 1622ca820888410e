// Shard files of a study: their text form, their reading, and the merge of one study's shards.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Fairness.h"
#include "base/WholeNumber.h"

namespace {

// The first line of every shard file; the number is that of the form.
constexpr const char* kShardHeader = "quintarra-sim shard 1";
// Far beyond any shard's time, and short enough to print in full.
constexpr double kMostSeconds = 1e15;
// Far beyond any line a shard file holds: a file with no line end (or /dev/zero) is refused
// after this much, not read into memory whole.
constexpr std::streamsize kLongestLine = 4096;

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        const size_t end = line.find(' ', at);
        words.push_back(
            line.substr(at, end == std::string_view::npos ? line.size() - at : end - at));
        if (end == std::string_view::npos) {
            break;
        }
        at = end + 1;
    }
    return words;
}

// Reads a shard file line by line, each line in its place.
class ShardReader {
public:
    explicit ShardReader(std::istream& in) : in_(in) {}

    // The next line, which must start with `key` followed by `count` more words; on failure the
    // reason names the line and what it should have held.
    bool Line(const std::string& key, size_t count, const std::string& shape,
              std::vector<std::string_view>& words) {
        ++number_;
        if (!NextLine()) {
            return tooLong_ ? Fail("longer than " + std::to_string(kLongestLine) + " bytes")
                            : Fail("ends early; expected \"" + shape + "\"");
        }
        words = Words(text_);
        if (words.size() != count + 1 || words[0] != key) {
            return Fail("expected \"" + shape + "\"");
        }
        words.erase(words.begin());
        return true;
    }

    // The next line, `key <whole number>`; `shape` is the line as it should be.
    template <class T>
    bool Value(const std::string& key, const std::string& shape, T& value) {
        std::vector<std::string_view> w;
        return Line(key, 1, shape, w) && Expect(ParseWholeNumber(w[0], value), shape);
    }

    // Fails, naming the line and its shape, unless the line read is sound.
    bool Expect(bool sound, const std::string& shape) {
        return sound || Fail("expected \"" + shape + "\"");
    }

    bool Fail(const std::string& why) {
        reason_ = "line " + std::to_string(number_) + ": " + why;
        return false;
    }

    bool AtEnd() {
        if (NextLine() || tooLong_) {
            ++number_;
            return Fail("text after \"end\"");
        }
        return true;
    }

    const std::string& Reason() const { return reason_; }

private:
    // Reads the next line into text_, false at the end of the text, on a read error, or on a
    // line longer than kLongestLine (tooLong_ then set).
    bool NextLine() {
        buffer_.resize(static_cast<size_t>(kLongestLine) + 1);
        in_.getline(buffer_.data(), kLongestLine + 1);
        const std::streamsize n = in_.gcount();
        if (in_.bad()) {
            return false;
        }
        if (in_.fail()) {
            // Nothing left, or the buffer filled up before the line ended.
            tooLong_ = !in_.eof() && n == kLongestLine;
            return false;
        }
        // The line end is counted in n but not stored; the last line may have none.
        text_.assign(buffer_.data(), static_cast<size_t>(in_.eof() ? n : n - 1));
        return true;
    }

    std::istream& in_;
    std::vector<char> buffer_;
    bool tooLong_ = false;
    std::string text_;
    int64_t number_ = 0;
    std::string reason_;
};

std::string Study(const StudyOptions& o) {
    return std::to_string(o.draws) + " draws of " + std::to_string(o.toCatch) + " from " +
           std::to_string(o.balls) + ", seed " + std::to_string(o.seed);
}

bool SameStudy(const StudyOptions& a, const StudyOptions& b) {
    return a.draws == b.draws && a.balls == b.balls && a.toCatch == b.toCatch && a.seed == b.seed;
}

std::string Seconds(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", seconds);
    return buffer;
}

}  // namespace

void WriteShard(const Shard& s, std::ostream& out) {
    const StudyOptions& o = s.study;
    const StudyCounts& c = s.counts;
    out << kShardHeader << "\n"
        << "draws " << o.draws << "\n"
        << "balls " << o.balls << "\n"
        << "catch " << o.toCatch << "\n"
        << "seed " << o.seed << "\n"
        << "shard " << s.shard << " of " << s.shards << "\n"
        << "played " << c.played << "\n"
        << "unfinished " << c.unfinished << "\n"
        << "steps " << c.steps << "\n"
        << "tabulated " << c.tabulated << "\n"
        << "seconds " << Seconds(s.seconds) << "\n";
    const std::vector<int64_t>* tables[] = {&c.inOrder, &c.dealt};
    const char* names[] = {"slot-order", "random"};
    for (int table = 0; table < 2; ++table) {
        for (int32_t k = 0; k < o.toCatch; ++k) {
            out << names[table] << " " << k + 1;
            for (int32_t n = 0; n < o.balls; ++n) {
                out << " " << (*tables[table])[static_cast<size_t>(k * o.balls + n)];
            }
            out << "\n";
        }
    }
    out << "end\n";
}

namespace {

// The lines of a shard file after its first, in their order.
bool ReadShardLines(ShardReader& r, Shard& s) {
    StudyOptions& o = s.study;
    std::vector<std::string_view> w;
    const std::string draws = "draws <1 to " + std::to_string(kMostDraws) + ">";
    if (!r.Value("draws", draws, o.draws) ||
        !r.Expect(o.draws >= 1 && o.draws <= kMostDraws, draws) ||
        !r.Value("balls", "balls 16|25", o.balls) ||
        !r.Expect(o.balls == 16 || o.balls == 25, "balls 16|25") ||
        !r.Value("catch", "catch <1 to balls>", o.toCatch) ||
        !r.Expect(o.toCatch >= 1 && o.toCatch <= o.balls, "catch <1 to balls>") ||
        !r.Value("seed", "seed <0 to 4294967295>", o.seed)) {
        return false;
    }
    const std::string shard = "shard <K> of <M>, 1 <= K <= M <= draws";
    if (!r.Line("shard", 3, shard, w) ||
        !r.Expect(w[1] == "of" && ParseWholeNumber(w[0], s.shard) &&
                      ParseWholeNumber(w[2], s.shards) && s.shard >= 1 && s.shard <= s.shards &&
                      s.shards <= o.draws,
                  shard)) {
        return false;
    }
    StudyCounts& c = s.counts;
    c = StudyCounts(o.balls, o.toCatch);
    const std::string played =
        "played " + std::to_string(DrawSlice{s.shard - 1, s.shards}.Size(o.draws));
    const std::string tabulated = "tabulated <0 to played - unfinished>";
    // No draw takes more steps than its time allows, so neither can a sum of them overflow.
    const std::string steps = "steps <0 to " + std::to_string(kMostStepsPerDraw) + " x played>";
    if (!r.Value("played", played, c.played) ||
        !r.Expect(c.played == DrawSlice{s.shard - 1, s.shards}.Size(o.draws), played) ||
        !r.Value("unfinished", "unfinished <0 to played>", c.unfinished) ||
        !r.Expect(c.unfinished <= c.played, "unfinished <0 to played>") ||
        !r.Value("steps", steps, c.steps) ||
        !r.Expect(c.steps <= static_cast<uint64_t>(c.played) * kMostStepsPerDraw, steps) ||
        !r.Value("tabulated", tabulated, c.tabulated) ||
        !r.Expect(c.tabulated <= c.played - c.unfinished, tabulated)) {
        return false;
    }
    const std::string seconds = "seconds <time taken>";
    if (!r.Line("seconds", 1, seconds, w)) {
        return false;
    }
    const std::string_view t = w[0];
    const auto [ptr, ec] =
        std::from_chars(t.data(), t.data() + t.size(), s.seconds, std::chars_format::fixed);
    if (!r.Expect(!t.empty() && t[0] >= '0' && t[0] <= '9' && ec == std::errc() &&
                      ptr == t.data() + t.size() && s.seconds < kMostSeconds,
                  seconds)) {
        return false;
    }
    std::vector<int64_t>* tables[] = {&c.inOrder, &c.dealt};
    const char* names[] = {"slot-order", "random"};
    for (int table = 0; table < 2; ++table) {
        // Each tabulated draw has one number at each catch, and a number at one catch only.
        std::vector<int64_t> perNumber(static_cast<size_t>(o.balls), 0);
        for (int32_t k = 0; k < o.toCatch; ++k) {
            const std::string row = std::string(names[table]) + " " + std::to_string(k + 1) + " <" +
                                    std::to_string(o.balls) + " counts adding up to tabulated>";
            if (!r.Line(names[table], static_cast<size_t>(o.balls) + 1, row, w)) {
                return false;
            }
            bool sound = w[0] == std::to_string(k + 1);
            int64_t sum = 0;
            for (int32_t n = 0; sound && n < o.balls; ++n) {
                int64_t& count = (*tables[table])[static_cast<size_t>(k * o.balls + n)];
                int64_t& all = perNumber[static_cast<size_t>(n)];
                sound = ParseWholeNumber(w[static_cast<size_t>(n) + 1], count) &&
                        count <= c.tabulated && count <= c.tabulated - all;
                sum += sound ? count : 0;
                all += sound ? count : 0;
            }
            if (!r.Expect(sound && sum == c.tabulated, row)) {
                return false;
            }
        }
    }
    return r.Line("end", 0, "end", w) && r.AtEnd();
}

}  // namespace

bool ReadShard(std::istream& in, Shard& s, std::string& reason) {
    ShardReader r(in);
    std::vector<std::string_view> w;
    const bool ok = r.Line("quintarra-sim", 2, kShardHeader, w) &&
                    r.Expect(w[0] == "shard" && w[1] == "1", kShardHeader) && ReadShardLines(r, s);
    if (!ok) {
        reason = r.Reason();
    }
    return ok;
}

int RunMerge(const std::vector<std::string>& files, std::ostream& out, std::ostream& err) {
    Shard first;
    StudyCounts total(0, 0);
    double seconds = 0.0;
    std::map<int64_t, std::string> given;  // shard number -> its file
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            err << "quintarra-sim: cannot read " << file << ": " << std::strerror(errno) << "\n";
            return 2;
        }
        Shard s;
        std::string reason;
        errno = 0;
        const bool read = ReadShard(in, s, reason);
        if (in.bad()) {
            err << "quintarra-sim: cannot read " << file << ": "
                << std::strerror(errno != 0 ? errno : EIO) << "\n";
            return 2;
        }
        if (!read) {
            err << "quintarra-sim: " << file << " is no shard file: " << reason << "\n";
            return 2;
        }
        if (given.empty()) {
            first = s;
            total = StudyCounts(s.study.balls, s.study.toCatch);
        } else if (!SameStudy(s.study, first.study)) {
            err << "quintarra-sim: " << file << " is of another study (" << Study(s.study)
                << ") than " << given.begin()->second << " (" << Study(first.study) << ")\n";
            return 2;
        } else if (s.shards != first.shards) {
            err << "quintarra-sim: " << file << " is shard " << s.shard << " of " << s.shards
                << ", but " << given.begin()->second << " is of " << first.shards << "\n";
            return 2;
        }
        const auto [at, isNew] = given.emplace(s.shard, file);
        if (!isNew) {
            err << "quintarra-sim: shard " << s.shard << " of " << s.shards
                << " is given twice: " << at->second << " and " << file << "\n";
            return 2;
        }
        total.Add(s.counts);
        seconds += s.seconds;
    }
    if (given.empty()) {
        err << "quintarra-sim: no shard files to merge\n";
        return 2;
    }
    const int64_t missing = first.shards - static_cast<int64_t>(given.size());
    if (missing > 0) {
        // Name the first few shards missing, and how many more.
        std::vector<int64_t> named;
        int64_t expected = 1;
        for (auto it = given.begin(); named.size() < 3 && expected <= first.shards;) {
            if (it != given.end() && it->first == expected) {
                ++it;
            } else {
                named.push_back(expected);
            }
            ++expected;
        }
        err << "quintarra-sim: " << (missing == 1 ? "shard " : "shards ");
        for (size_t i = 0; i < named.size(); ++i) {
            err << (i == 0 ? "" : ", ") << named[i];
        }
        if (missing > static_cast<int64_t>(named.size())) {
            err << " and " << missing - static_cast<int64_t>(named.size()) << " more";
        }
        err << " of " << first.shards << " of the study (" << Study(first.study) << ") "
            << (missing == 1 ? "is" : "are") << " missing\n";
        return 2;
    }
    PrintStudy(first.study, total, seconds, out);
    return 0;
}
