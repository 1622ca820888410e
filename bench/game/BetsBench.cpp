// Times CalculatePrizes and SaveBets for many bets against baselines measured in the same run:
// for the prizes, one bare walk over the same bet list; for the save, writing the same bytes
// straight into the file, once without and once with fsync (the save replaces the file through
// a synced temporary one, so the second baseline shows what formatting and the rename add).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "game/LotteryGame.h"
#include "tests/common/ScratchFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Deterministic, so that each call with the same count gives the same list. The four numbers of a
// bet start at `a` and lie 6, 12 and 18 further on, wrapping after 25, so they always differ and
// stay in 1 to 25: k = 0 gives 1, 7, 13, 19 and k = 24 gives 25, 6, 12, 18. Every seventh name has
// letters outside ASCII.
CLotteryGame MakeGame(int32_t bets) {
    CLotteryGame game;
    game.FixSettings(GT_4_FROM_25, 10, 50);
    const int32_t drawn[4] = {3, 8, 15, 21};
    for (int i = 0; i < 4; ++i) {
        game.drawnNumbers[i] = drawn[i];
    }
    for (int32_t k = 0; k < bets; ++k) {
        const int32_t a = 1 + k % 25;
        game.AddBet(k % 7 == 0 ? "Jos\u00e9 Garc\u00eda" : "Peter Smith", a, 1 + (a + 5) % 25,
                    1 + (a + 11) % 25, 1 + (a + 17) % 25);
    }
    return game;
}

// The cheapest pass over the list: read each bet once.
int64_t BareWalk(const CLotteryGame& game) {
    // The sum is returned and later printed, which gives the loop a result that must be computed.
    int64_t sum = 0;
    for (const CBet& bet : game.bets) {
        sum += bet.numbers[0] + bet.guessed;
    }
    return sum;
}

// Needs at least one bet, since `back()` is read after each round, and at least one round, since
// the times are divided by `rounds`.
void MeasurePrizes(int32_t bets, int32_t rounds) {
    CLotteryGame game = MakeGame(bets);
    float sink = 0.0f;
    const auto t0 = Clock::now();
    for (int32_t r = 0; r < rounds; ++r) {
        game.CalculatePrizes();
        sink += game.bets.back().prize;
    }
    const auto t1 = Clock::now();
    int64_t walk = 0;
    for (int32_t r = 0; r < rounds; ++r) {
        walk += BareWalk(game);
    }
    const auto t2 = Clock::now();
    const double calcUs = Seconds(t0, t1) * 1e6 / rounds;
    const double walkUs = Seconds(t1, t2) * 1e6 / rounds;
    std::printf("CalculatePrizes %7d bets: %9.1f us; bare walk %8.1f us; ratio %.2f  (%g %lld)\n",
                bets, calcUs, walkUs, calcUs / walkUs, static_cast<double>(sink),
                static_cast<long long>(walk));
}

// Rewrites the same file in place with a single write; a short write counts as a failure.
bool WriteStraight(const std::string& bytes, bool sync) {
    const int fd = ::open("Baseline.dat", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (sync) {
        // The call stands before `&& ok` so that it runs even after a failed write. The close
        // below is ordered the same way, so the descriptor is released on every path.
        ok = ::fsync(fd) == 0 && ok;
    }
    return ::close(fd) == 0 && ok;
}

void MeasureSave(int32_t bets, int32_t rounds) {
    const CLotteryGame game = MakeGame(bets);
    // This untimed save produces the file whose bytes the two baselines write, so all three loops
    // deal with the same content.
    if (!game.SaveBets()) {
        std::printf("SaveBets failed\n");
        std::exit(1);
    }
    std::ifstream in("Quintarra.dat", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    int failures = 0;
    const auto t0 = Clock::now();
    for (int32_t r = 0; r < rounds; ++r) {
        // Failures are only counted here and reported after the timing, which keeps printing out
        // of the measured loops.
        failures += !game.SaveBets();
    }
    const auto t1 = Clock::now();
    for (int32_t r = 0; r < rounds; ++r) {
        failures += !WriteStraight(bytes, false);
    }
    const auto t2 = Clock::now();
    for (int32_t r = 0; r < rounds; ++r) {
        failures += !WriteStraight(bytes, true);
    }
    const auto t3 = Clock::now();
    const double saveUs = Seconds(t0, t1) * 1e6 / rounds;
    const double plainUs = Seconds(t1, t2) * 1e6 / rounds;
    const double syncUs = Seconds(t2, t3) * 1e6 / rounds;
    std::printf(
        "SaveBets %7d bets (%8zu bytes): %9.1f us; plain write %8.1f us (ratio %6.2f); "
        "synced write %8.1f us (ratio %5.2f)%s\n",
        bets, bytes.size(), saveUs, plainUs, saveUs / plainUs, syncUs, saveUs / syncUs,
        failures ? "  FAILURES" : "");
}

}  // namespace

int main(int argc, char** argv) {
    const int32_t scale = argc > 1 ? std::atoi(argv[1]) : 1;
    const ScratchFolder folder("quintarra-bench");
    if (!folder.Made()) {
        std::perror("mkdtemp");
        return 1;
    }

    for (int32_t bets : {100, 10000, 100000}) {
        // Rounds shrink as the list grows, so each size handles the same 2,000,000 bets at scale
        // 1: 20000 rounds of 100, 200 of 10000, 20 of 100000.
        MeasurePrizes(bets, scale * 2000000 / bets);
    }
    for (int32_t bets : {1, 100, 10000}) {
        // At scale 1 this gives 200 rounds for 1 and 100 bets and 50 for 10000.
        MeasureSave(bets, scale * (bets < 10000 ? 200 : 50));
    }
    return 0;
}
