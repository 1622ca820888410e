// The physics step of a run: release, move, collide, catch and park, in slot order.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "machine/Drum.h"
#include "machine/LotteryMachine.h"
#include "machine/MachineServices.h"
#include "machine/StepKernel.h"

namespace {

using drum::kDepth;
using drum::kHeight;
using drum::kWidth;
constexpr float kRadius = drum::kBallRadius;

constexpr uint32_t kLongestStep = 50;
constexpr float kStepFactor = 0.1f;
constexpr float kRandomScale = 1.0f / 32767.0f;
constexpr float kKick = 0.033333335f;
constexpr float kSpinScale = 0.1f;
constexpr float kGravity = 9.8f;
constexpr float kGravityScale = 0.000002f;
constexpr double kBandLow = 0.99;
constexpr double kBandHigh = 1.01;
constexpr float kTarget = 0.99f;
constexpr float kSinkSpeed = -0.01f;
constexpr uint32_t kCatchDelay = 5000;

// A limit formed in double from the float constants and never rounded back to float. A float
// coordinate compared with it in double gives the same answer as compared with the float next
// to the limit on the inside, which spares converting every coordinate.
struct Limit {
    explicit Limit(double limit) : value(limit) {
        atOrBelow = static_cast<float>(limit);
        if (static_cast<double>(atOrBelow) > limit) {
            atOrBelow = std::nextafter(atOrBelow, -std::numeric_limits<float>::infinity());
        }
        atOrAbove = static_cast<float>(limit);
        if (static_cast<double>(atOrAbove) < limit) {
            atOrAbove = std::nextafter(atOrAbove, std::numeric_limits<float>::infinity());
        }
    }
    double value;
    float atOrBelow;  // the largest float <= value
    float atOrAbove;  // the smallest float >= value
};

// (double)p > limit
bool Above(float p, const Limit& limit) {
    return p > limit.atOrBelow;
}
// (double)p < limit
bool Below(float p, const Limit& limit) {
    return p < limit.atOrAbove;
}

const Limit kLow(static_cast<double>(kRadius));
const Limit kHighX(static_cast<double>(kWidth) - static_cast<double>(kRadius));
const Limit kTop(static_cast<double>(kHeight) - static_cast<double>(kRadius));
const Limit kHighZ(static_cast<double>(kDepth) - static_cast<double>(kRadius));
const Limit kOutletLowX(static_cast<double>(kWidth * 0.5f) - static_cast<double>(kRadius));
const Limit kOutletHighX(static_cast<double>(kWidth * 0.5f) + static_cast<double>(kRadius));
const Limit kOutletLowZ(static_cast<double>(kDepth * 0.5f) - static_cast<double>(kRadius));
const Limit kOutletHighZ(static_cast<double>(kDepth * 0.5f) + static_cast<double>(kRadius));
const Limit kSinkLimit(-static_cast<double>(kRadius));
constexpr float kCollisionDistance = 2.0f * kRadius;  // exact: doubling a float

const Vector3 kReleasePoint = {kWidth * 0.5f, kHeight + kRadius, kDepth * 0.5f};
constexpr float kParkX = kWidth * 1.15f;
constexpr float kParkSpacing = kRadius * 2.2f;
constexpr float kParkZ = kRadius * 2.2f;

float ScaledDraw() {
    return static_cast<float>(Services().Random()) * kRandomScale - 0.5f;
}

// The smallest squared distance whose float square root reaches the collision distance. The
// square root is correctly rounded and monotonic, so sqrtf(dd) < distance exactly when
// dd < this, and the pair test needs no square root.
float CollisionThreshold() {
    float t = kCollisionDistance * kCollisionDistance;
    while (std::sqrt(t) >= kCollisionDistance) {
        t = std::nextafter(t, 0.0f);
    }
    while (std::sqrt(t) < kCollisionDistance) {
        t = std::nextafter(t, 2.0f * t);
    }
    return t;
}

const float kCollisionThreshold = CollisionThreshold();

// The limits and the collision threshold in the float forms the broad phase compares with.
const step_kernel::Bounds kBounds = {kLow.atOrAbove, kHighX.atOrBelow, kTop.atOrBelow,
                                     kHighZ.atOrBelow, kCollisionThreshold};

Vector3 Negated(const Vector3& v) {
    return Vector3{-v.x, -v.y, -v.z};
}

// The response to two overlapping balls, d = A.position - B.position with dd = d . d > 0.
void Collide(CBall& a, CBall& b, const Vector3& d, float dd) {
    const float s0 = Vec3Length(a.velocity) + Vec3Length(b.velocity);
    const Vector3 n = Vec3Unit(d);
    Vector3 alongA = Vec3Scale(d, Vec3Dot(a.velocity, d) / dd);
    Vector3 alongB = Vec3Scale(d, Vec3Dot(b.velocity, d) / dd);
    if (Vec3Dot(Vec3Unit(alongA), n) > 0.0f) {
        alongA = Negated(alongA);
    }
    if (Vec3Dot(Vec3Unit(alongB), n) < 0.0f) {
        alongB = Negated(alongB);
    }
    a.velocity = Vec3Add(a.velocity, alongB);
    b.velocity = Vec3Add(b.velocity, alongA);
    if (s0 == 0.0f) {
        return;  // no speed to hold the pair to
    }
    const float s1 = Vec3Length(a.velocity) + Vec3Length(b.velocity);
    if (s1 == 0.0f) {
        return;
    }
    const float r = s1 / s0;
    if (static_cast<double>(r) < kBandLow || static_cast<double>(r) > kBandHigh) {
        const float f = kTarget / r;
        a.velocity = Vec3Scale(a.velocity, f);
        b.velocity = Vec3Scale(b.velocity, f);
    }
}

// The clock of one step.
struct StepTime {
    uint32_t now;    // read once per step
    float s;         // the step's length in units of 10 ms
    float gravity;   // what gravity takes from velocity.y in the step
    bool restarted;  // the run's first step, which only restarts the time base
};

// Time base: the clock read once, the step's length capped; the first step of a run only
// restarts it.
StepTime TimeBase(CLotteryMachine& m) {
    const uint32_t now = Services().Now();
    const uint32_t elapsed = now - lastStepTime;
    const uint32_t dt = elapsed < kLongestStep ? elapsed : kLongestStep;
    const bool restarted = m.state == MS_START;
    if (restarted) {
        lastStepTime = now;
        m.state = MS_FILLING;
    }
    return {now, static_cast<float>(dt) * kStepFactor,
            (static_cast<float>(dt) * kGravity) * kGravityScale, restarted};
}

// Release: the next ball appears above the drum once the one before it is below the top.
void Release(CLotteryMachine& m) {
    const int32_t limit = m.ballsInGame < kMaxBalls ? m.ballsInGame : kMaxBalls;
    if (m.ballsReleased < limit &&
        (m.ballsReleased == 0 || Below(m.balls[m.ballsReleased - 1]->position.y, kTop))) {
        auto ball = std::make_unique<CBall>();
        ball->number = m.dealtNumbers[m.ballsReleased];
        ball->position = kReleasePoint;
        ball->velocity = {0.0f, 0.0f, 0.0f};
        ball->spinAngle = 0.0f;
        ball->caught = false;
        ball->spinAxis.x = ScaledDraw();
        ball->spinAxis.y = ScaledDraw();
        ball->spinAxis.z = ScaledDraw();
        Services().Random();  // drawn and not used, as the sequence of draws requires
        CBall* released = ball.get();
        m.balls[m.ballsReleased] = std::move(ball);
        released->spinSpeed = ScaledDraw() * kSpinScale;
        ++m.ballsReleased;
    }
    if (m.ballsReleased >= limit) {
        m.state = MS_MIXING;
    }
}

// Collide, broad phase: from the positions of the start of the step, the balls that need the
// full step (at a limit, overlapping a later ball, or sinking) and each one's later overlaps.
step_kernel::Contacts FindContacts(const CLotteryMachine& m, uint64_t* overlaps) {
    // Every pair test of a step sees the positions of the start of the step: a ball moves only
    // after its own pair tests, and later balls have not moved yet. So all pairs are tested at
    // once, many at a time, and the answers used in slot order.
    step_kernel::Contacts contacts = step_kernel::FindContacts<step_kernel::kLaneCount>(
        m.balls.data(), m.ballsReleased, kBounds, overlaps);
    if (m.droppingBall != nullptr && !m.droppingBall->caught) {  // parked, it stays the last
        for (int32_t k = 0; k < m.ballsReleased; ++k) {
            contacts.busy |= static_cast<uint64_t>(m.balls[k].get() == m.droppingBall) << k;
        }
    }
    return contacts;
}

// Move: the ball turns about its spin axis.
void Turn(CBall& a, float s) {
    a.spinAngle = a.spinAngle + a.spinSpeed * s;
}

// Catch: a ball coming down onto the floor over the outlet while catching, once the delay is
// over, starts to sink.
bool Catch(CLotteryMachine& m, CBall& a, uint32_t now) {
    const Vector3& p = a.position;
    if (m.state == MS_CATCHING && Above(p.x, kOutletLowX) && Below(p.x, kOutletHighX) &&
        Above(p.z, kOutletLowZ) && Below(p.z, kOutletHighZ) &&
        now - m.catchStartTime > kCatchDelay) {
        m.state = MS_DROPPING;
        m.droppingBall = &a;
        return true;
    }
    return false;
}

// Collide with the floor: a ball coming down bounces, kicked sideways at random.
void BounceOffFloor(CBall& a) {
    Vector3& v = a.velocity;
    v.y = -v.y;
    v.x = v.x + ScaledDraw() * kKick;
    v.z = v.z + ScaledDraw() * kKick;
}

// Collide with the walls and the top, each only while the ball still moves outwards.
void BounceOffWalls(CBall& a) {
    Vector3& v = a.velocity;
    const Vector3& p = a.position;
    if (Above(p.x, kHighX) && v.x > 0.0f) {
        v.x = -v.x;
    }
    if (Below(p.x, kLow) && v.x < 0.0f) {
        v.x = -v.x;
    }
    if (Below(p.z, kLow) && v.z < 0.0f) {
        v.z = -v.z;
    }
    if (Above(p.z, kHighZ) && v.z > 0.0f) {
        v.z = -v.z;
    }
    if (Above(p.y, kTop) && v.y > 0.0f) {
        v.y = -v.y;
    }
}

// Collide with every later ball the broad phase found overlapping, in slot order.
void CollideWithLater(CLotteryMachine& m, CBall& a, uint64_t overlaps) {
    for (uint64_t bits = overlaps; bits != 0; bits &= bits - 1) {
        const int32_t j = std::countr_zero(bits);
        // Neither ball has moved yet in this step.
        const Vector3 d = Vec3Subtract(a.position, m.balls[j]->position);
        const float dd = Vec3Dot(d, d);
        // dd == 0: the centres coincide and the line of centres is undefined.
        if (dd != 0.0f) {
            Collide(a, *m.balls[j], d, dd);
        }
    }
}

// Move: the ball falls and travels its velocity over the step.
void FallAndMove(CBall& a, const StepTime& time) {
    a.velocity.y = a.velocity.y - time.gravity;
    a.position = Vec3Add(a.position, Vec3Scale(a.velocity, time.s));
}

// Catch and park: the caught ball sinks through the outlet at a fixed speed, gravity aside;
// below the floor it is parked in the column beside the drum, and the run goes on or is done.
void SinkAndPark(CLotteryMachine& m, CBall& a, const StepTime& time) {
    Vector3& v = a.velocity;
    v = {0.0f, kSinkSpeed, 0.0f};
    a.position = Vec3Add(a.position, Vec3Scale(v, time.s));
    if (Below(a.position.y, kSinkLimit)) {
        a.caught = true;
        ++m.caughtCount;
        v = {0.0f, 0.0f, 0.0f};
        a.position = {kParkX, static_cast<float>(m.caughtCount) * kParkSpacing, kParkZ};
        m.state = m.caughtCount < m.ballsToCatch ? MS_MIXING : MS_DONE;
    }
}

// Move, collide, catch and park each released ball in slot order, each ball's stages in turn:
// a later ball meets the changes an earlier one made to it and to the run's state.
void StepBalls(CLotteryMachine& m, const StepTime& time) {
    uint64_t overlaps[kMaxBalls];
    const step_kernel::Contacts contacts = FindContacts(m, overlaps);
    const step_kernel::QuietMotion quiet(time.s, time.gravity);
    for (int32_t i = 0; i < m.ballsReleased; ++i) {
        CBall& a = *m.balls[i];
        // Most balls in most steps touch nothing: they only turn, fall and move.
        if (((contacts.busy >> i) & 1) == 0 && !a.caught) [[likely]] {
            quiet.Apply(a);
            continue;
        }
        Turn(a, time.s);
        if (a.caught) {
            continue;
        }
        if (Below(a.position.y, kLow) && a.velocity.y < 0.0f && !Catch(m, a, time.now)) {
            BounceOffFloor(a);
        }
        BounceOffWalls(a);
        if (contacts.overlapping) {
            CollideWithLater(m, a, overlaps[i]);
        }
        if (&a == m.droppingBall) {
            SinkAndPark(m, a, time);
        } else {
            FallAndMove(a, time);
        }
    }
}

}  // namespace

void CLotteryMachine::Step() {
    const StepTime time = TimeBase(*this);
    if (!time.restarted && state == MS_FILLING) {
        Release(*this);
    }
    if (ballsReleased > 0) {
        StepBalls(*this, time);
    }
    lastStepTime = time.now;
}

int32_t StepLaneCount() {
    return step_kernel::kLaneCount;
}
