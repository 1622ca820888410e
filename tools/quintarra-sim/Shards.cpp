// Shard files of a study: their text form, their reading, and the merge of one study's shards.
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Fairness.h"
#include "base/WholeNumber.h"

namespace {

// The first line of every shard file; the number is that of the form. Form 1 held counts
// only, too little for the tests of draws in their order; it is refused.
constexpr const char* kShardHeader = "quintarra-sim shard 2";
// Draws on one line of a shard file.
constexpr int64_t kDrawsPerLine = 100;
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

ShardWriter::ShardWriter(const Shard& s, std::ostream& out) : out_(out) {
    const StudyOptions& o = s.study;
    out << kShardHeader << "\n"
        << "draws " << o.draws << "\n"
        << "balls " << o.balls << "\n"
        << "catch " << o.toCatch << "\n"
        << "seed " << o.seed << "\n"
        << "shard " << s.shard << " of " << s.shards << "\n";
}

// A draw as one word: its caught slots as letters, a for slot 0; "." for none; a leading "-"
// for a draw that did not end.
void ShardWriter::Draw(const DrawOutcome& outcome) {
    out_ << (onLine_ == 0 ? "caught " : " ");
    if (!outcome.complete) {
        out_ << '-';
    } else if (outcome.slots.empty()) {
        out_ << '.';
    }
    for (const int32_t slot : outcome.slots) {
        out_ << static_cast<char>('a' + slot);
    }
    if (++onLine_ == kDrawsPerLine) {
        out_ << "\n";
        onLine_ = 0;
    }
}

void ShardWriter::End(const Shard& s) {
    if (onLine_ > 0) {
        out_ << "\n";
        onLine_ = 0;
    }
    out_ << "played " << s.played << "\n"
         << "unfinished " << s.unfinished << "\n"
         << "steps " << s.steps << "\n"
         << "seconds " << Seconds(s.seconds) << "\n"
         << "end\n";
}

void WriteShard(const Shard& s, std::ostream& out) {
    ShardWriter writer(s, out);
    for (const DrawOutcome& d : s.draws) {
        writer.Draw(d);
    }
    writer.End(s);
}

namespace {

// Reads one shard file in three parts: the study and shard, the draws one by one, the end.
class ShardStream {
public:
    explicit ShardStream(std::istream& in) : r_(in) {}

    bool Head(Shard& s) {
        StudyOptions& o = s.study;
        std::vector<std::string_view> w;
        if (!r_.Line("quintarra-sim", 2, kShardHeader, w)) {
            return false;
        }
        if (w[0] == "shard" && w[1] == "1") {
            return r_.Fail(
                "a shard file of an older quintarra-sim, which kept counts only; "
                "play the shard again");
        }
        const std::string draws = "draws <1 to " + std::to_string(kMostDraws) + ">";
        if (!r_.Expect(w[0] == "shard" && w[1] == "2", kShardHeader) ||
            !r_.Value("draws", draws, o.draws) ||
            !r_.Expect(o.draws >= 1 && o.draws <= kMostDraws, draws) ||
            !r_.Value("balls", "balls 16|25", o.balls) ||
            !r_.Expect(o.balls == 16 || o.balls == 25, "balls 16|25") ||
            !r_.Value("catch", "catch <1 to balls>", o.toCatch) ||
            !r_.Expect(o.toCatch >= 1 && o.toCatch <= o.balls, "catch <1 to balls>") ||
            !r_.Value("seed", "seed <0 to 4294967295>", o.seed)) {
            return false;
        }
        const std::string shard = "shard <K> of <M>, 1 <= K <= M <= draws";
        if (!r_.Line("shard", 3, shard, w) ||
            !r_.Expect(w[1] == "of" && ParseWholeNumber(w[0], s.shard) &&
                           ParseWholeNumber(w[2], s.shards) && s.shard >= 1 &&
                           s.shard <= s.shards && s.shards <= o.draws,
                       shard)) {
            return false;
        }
        balls_ = o.balls;
        owed_ = DrawSlice{s.shard - 1, s.shards}.Size(o.draws);
        return true;
    }

    // The shard's next draw.
    bool Next(DrawOutcome& d) {
        if (at_ == words_.size()) {
            const auto count = static_cast<size_t>(std::min(kDrawsPerLine, owed_ - read_));
            if (!r_.Line("caught", count, "caught <" + std::to_string(count) + " draws>", words_)) {
                return false;
            }
            at_ = 0;
        }
        const std::string_view word = words_[at_++];
        ++read_;
        d = DrawOutcome{};
        d.complete = word.empty() || word[0] != '-';
        std::string_view letters = d.complete ? word : word.substr(1);
        if (d.complete && letters == ".") {
            letters = {};
        } else if (d.complete && letters.empty()) {
            return r_.Fail("an empty draw");
        }
        uint32_t seen = 0;
        for (const char c : letters) {
            const int32_t slot = c - 'a';
            if (slot < 0 || slot >= balls_ || (seen & (1u << slot)) != 0) {
                return r_.Fail("a draw of slots a to " + std::string(1, 'a' + balls_ - 1) +
                               ", each once");
            }
            seen |= 1u << slot;
            d.slots.push_back(slot);
        }
        unfinished_ += d.complete ? 0 : 1;
        return true;
    }

    bool Tail(Shard& s) {
        std::vector<std::string_view> w;
        const std::string played = "played " + std::to_string(owed_);
        const std::string unfinished = "unfinished " + std::to_string(unfinished_);
        // No draw takes more steps than its time allows, so neither can a sum of them overflow.
        const std::string steps = "steps <0 to " + std::to_string(kMostStepsPerDraw) + " x played>";
        if (!r_.Value("played", played, s.played) || !r_.Expect(s.played == owed_, played) ||
            !r_.Value("unfinished", unfinished, s.unfinished) ||
            !r_.Expect(s.unfinished == unfinished_, unfinished) ||
            !r_.Value("steps", steps, s.steps) ||
            !r_.Expect(s.steps <= static_cast<uint64_t>(s.played) * kMostStepsPerDraw, steps)) {
            return false;
        }
        const std::string seconds = "seconds <time taken>";
        if (!r_.Line("seconds", 1, seconds, w)) {
            return false;
        }
        const std::string_view t = w[0];
        const auto [ptr, ec] =
            std::from_chars(t.data(), t.data() + t.size(), s.seconds, std::chars_format::fixed);
        if (!r_.Expect(!t.empty() && t[0] >= '0' && t[0] <= '9' && ec == std::errc() &&
                           ptr == t.data() + t.size() && s.seconds < kMostSeconds,
                       seconds)) {
            return false;
        }
        return r_.Line("end", 0, "end", w) && r_.AtEnd();
    }

    int64_t Owed() const { return owed_; }
    const std::string& Reason() const { return r_.Reason(); }

private:
    ShardReader r_;
    int32_t balls_ = 0;
    int64_t owed_ = 0;
    int64_t read_ = 0;
    int64_t unfinished_ = 0;
    std::vector<std::string_view> words_;
    size_t at_ = 0;
};

}  // namespace

Outcome ReadShard(std::istream& in, Shard& s) {
    ShardStream stream(in);
    bool ok = stream.Head(s);
    s.draws.clear();
    for (int64_t i = 0; ok && i < stream.Owed(); ++i) {
        DrawOutcome d;
        ok = stream.Next(d);
        s.draws.push_back(d);
    }
    ok = ok && stream.Tail(s);
    return ok ? Outcome() : Outcome::Failure(stream.Reason());
}

namespace {

// A shard file open for the merge.
struct OpenShard {
    std::string file;
    std::ifstream in;
    std::unique_ptr<ShardStream> stream;
    Shard shard;
};

// The reason a shard file's reading stopped, as one line: a read error or its fault.
std::string Refusal(OpenShard& f) {
    if (f.in.bad()) {
        return "cannot read " + f.file + ": " + std::strerror(errno != 0 ? errno : EIO);
    }
    return f.file + " is no shard file: " + f.stream->Reason();
}

// As many files open as the merge has shards, when the hard limit allows.
void RoomForFiles(size_t files) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < files + 64) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, files + 64);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int RunMerge(const std::vector<std::string>& files, std::ostream& out, std::ostream& err,
             const ReportFiles& reportFiles) {
    RoomForFiles(files.size());
    std::vector<std::unique_ptr<OpenShard>> open;
    std::map<int64_t, OpenShard*> given;  // shard number -> its file
    const OpenShard* first = nullptr;
    for (const std::string& file : files) {
        auto f = std::make_unique<OpenShard>();
        f->file = file;
        f->in.open(file, std::ios::binary);
        if (!f->in) {
            err << "quintarra-sim: cannot read " << file << ": " << std::strerror(errno) << "\n";
            return 2;
        }
        f->stream = std::make_unique<ShardStream>(f->in);
        errno = 0;
        if (!f->stream->Head(f->shard)) {
            err << "quintarra-sim: " << Refusal(*f) << "\n";
            return 2;
        }
        const Shard& s = f->shard;
        if (first != nullptr && !SameStudy(s.study, first->shard.study)) {
            err << "quintarra-sim: " << file << " is of another study (" << Study(s.study)
                << ") than " << first->file << " (" << Study(first->shard.study) << ")\n";
            return 2;
        }
        if (first != nullptr && s.shards != first->shard.shards) {
            err << "quintarra-sim: " << file << " is shard " << s.shard << " of " << s.shards
                << ", but " << first->file << " is of " << first->shard.shards << "\n";
            return 2;
        }
        const auto [at, isNew] = given.emplace(s.shard, f.get());
        if (!isNew) {
            err << "quintarra-sim: shard " << s.shard << " of " << s.shards
                << " is given twice: " << at->second->file << " and " << file << "\n";
            return 2;
        }
        if (first == nullptr) {
            first = f.get();
        }
        open.push_back(std::move(f));
    }
    if (given.empty()) {
        err << "quintarra-sim: no shard files to merge\n";
        return 2;
    }
    const int64_t shards = first->shard.shards;
    const StudyOptions study = first->shard.study;
    const int64_t missing = shards - static_cast<int64_t>(given.size());
    if (missing > 0) {
        // Name the first few shards missing, and how many more.
        std::vector<int64_t> named;
        int64_t expected = 1;
        for (auto it = given.begin(); named.size() < 3 && expected <= shards;) {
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
        err << " of " << shards << " of the study (" << Study(study) << ") "
            << (missing == 1 ? "is" : "are") << " missing\n";
        return 2;
    }
    // The draws in the study's order: draw d is the next of shard d mod M + 1.
    std::vector<OpenShard*> byShard;
    for (const auto& [number, f] : given) {
        byShard.push_back(f);
    }
    StudyReport report(study);
    DrawOutcome draw;
    for (int64_t d = 0; d < study.draws; ++d) {
        OpenShard& f = *byShard[static_cast<size_t>(d % shards)];
        errno = 0;
        if (!f.stream->Next(draw)) {
            err << "quintarra-sim: " << Refusal(f) << "\n";
            return 2;
        }
        report.Add(d, draw);
    }
    double seconds = 0.0;
    uint64_t steps = 0;
    for (OpenShard* f : byShard) {
        errno = 0;
        if (!f->stream->Tail(f->shard)) {
            err << "quintarra-sim: " << Refusal(*f) << "\n";
            return 2;
        }
        seconds += f->shard.seconds;
        steps += f->shard.steps;
    }
    report.counts.steps = steps;
    if (!WriteReportFiles(report, reportFiles, err)) {
        return 1;
    }
    PrintStudy(report, seconds, out);
    return 0;
}
