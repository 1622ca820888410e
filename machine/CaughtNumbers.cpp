// The caught balls of a run, in the order caught and by number.
#include "machine/CaughtNumbers.h"

#include <algorithm>

// Recovers the catching order by sorting the caught balls on their resting height, lowest first,
// since a ball records no catch time; the ascending number list is built from that result.
std::vector<CaughtBall> CaughtBalls(const CLotteryMachine& machine) {
    struct Parked {
        float height;
        CaughtBall ball;
    };
    std::vector<Parked> parked;
    // Keeps k a valid index into balls: a count of 40 scans 35 slots, a negative one none.
    const int32_t released = std::clamp<int32_t>(machine.ballsReleased, 0, kMaxBalls);
    for (int32_t k = 0; k < released; ++k) {
        const CBall* ball = machine.balls[static_cast<size_t>(k)].get();
        if (ball != nullptr && ball->caught) {
            parked.push_back({ball->position.y, {k, ball->number}});
        }
    }
    // Balls at equal height stay in slot order, the order of the scan above.
    std::stable_sort(parked.begin(), parked.end(),
                     [](const Parked& a, const Parked& b) { return a.height < b.height; });
    std::vector<CaughtBall> caught;
    caught.reserve(parked.size());
    for (const Parked& p : parked) {
        caught.push_back(p.ball);
    }
    return caught;
}

std::vector<int32_t> CaughtNumbers(const CLotteryMachine& machine) {
    std::vector<int32_t> numbers;
    for (const CaughtBall& ball : CaughtBalls(machine)) {
        numbers.push_back(ball.number);
    }
    // Catching order 12, 3, 30 becomes 3, 12, 30.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}
