#pragma once
// The machine record, its balls and states, and the operations of a run.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/math/Vector.h"
#include "gfx/Ref.h"

class QWindow;
class QIcon;
namespace gfx {
class VertexBuffer;
}

// The run's state, a 32-bit enumeration.
enum MachineState : int32_t {
    MS_START = 0,     // prepared, nothing started
    MS_FILLING = 1,   // balls are released one by one
    MS_MIXING = 2,    // all released; waiting for Enter to catch the next ball
    MS_CATCHING = 3,  // Enter pressed; waiting for a ball over the outlet
    MS_DROPPING = 4,  // the caught ball sinks through the outlet
    MS_DONE = 5,      // all balls to catch are parked; waiting for Enter
};

// The client area of the machine window in pixels.
struct MachineRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// One ball. Created by Step when it is released.
class CBall {
public:
    int32_t number = 0;      // the number dealt to the ball's slot, 1 to ballsInGame
    Vector3 position = {};   // centre, scene units
    Vector3 velocity = {};   // scene units per 10 ms
    float spinSpeed = 0.0f;  // radians per 10 ms
    float spinAngle = 0.0f;  // accumulated rotation about spinAxis
    Vector3 spinAxis = {};   // as drawn, not normalised; each component in [-0.5, 0.5]
    bool caught = false;     // parked beside the drum
};

// The keys the machine window tells apart.
enum MachineKey : int32_t {
    MK_ENTER = 0,
    MK_ESCAPE = 1,
    MK_OTHER = 2,
};

// What a key-down did to the run.
enum KeyAction : int32_t {
    KA_NONE = 0,           // nothing
    KA_CATCH_STARTED = 1,  // Enter in MS_MIXING: now MS_CATCHING, catchStartTime set
    KA_END_RUN = 2,        // the run is to end: the caller carries out the end request
};

struct KeyOutcome {
    KeyAction action;
    // True only for Esc when escAllowed: the window returns 0 instead of the default handling.
    // Enter always goes on to the default handling.
    bool handled;
};

constexpr int32_t kMaxBalls = 35;

// One machine run.
class CLotteryMachine {
public:
    MachineRect clientRect = {};
    bool escAllowed = false;
    // A count still held is given back by Prepare and the destructor.
    gfx::Ref<gfx::VertexBuffer> wallVertexBuffer;
    uint32_t catchStartTime = 0;
    std::array<std::unique_ptr<CBall>, kMaxBalls> balls;  // slots 0..ballsReleased-1 in use
    CBall* droppingBall = nullptr;
    int32_t ballsInGame = 0;
    int32_t ballsReleased = 0;
    int32_t ballsToCatch = 0;
    MachineState state = MS_START;
    QWindow* hWnd = nullptr;
    int32_t caughtCount = 0;

    // The number each release slot's ball bears. A new record holds 1 to 35 in slot order;
    // Prepare deals a uniformly random permutation of 1 to ballsInGame, so that every number has
    // the same chance whatever slots the physics favours. Read in slot order, caught numbers
    // are therefore not ascending: whoever collects them sorts them.
    std::array<int32_t, kMaxBalls> dealtNumbers;

    CLotteryMachine();
    ~CLotteryMachine();
    CLotteryMachine(const CLotteryMachine&) = delete;
    CLotteryMachine& operator=(const CLotteryMachine&) = delete;

    // Prepares a new run as the dialog does: every field back to zero, false or none (the
    // balls disposed of, a wall buffer still held given back), state MS_START, the two counts
    // set and the numbers dealt. Returns false and changes nothing unless
    // 1 <= ballsToCatch <= ballsInGame <= 35.
    bool Prepare(int32_t ballsInGame, int32_t ballsToCatch);

    // Advances the run by one frame, reading the clock once through Services().
    void Step();

    // The key rules of a key-down (auto-repeated ones included):
    //   Enter in MS_MIXING   -> MS_CATCHING, catchStartTime := Services().Now(); KA_CATCH_STARTED
    //   Enter, then MS_DONE  -> KA_END_RUN (one press never does both)
    //   Esc with escAllowed  -> KA_END_RUN, handled
    //   anything else        -> KA_NONE
    // KA_END_RUN changes nothing here; the caller carries out the end request in this order:
    //   Services().RequestClose(); ReleaseResources(); Services().EndLoop();
    KeyOutcome KeyDown(MachineKey key);

    // The window and frame loop.
    void Run(bool escAllowed, const QIcon& icon);

    // The presentation, defined with the renderer.
    int32_t SetUpDevice(QWindow* window);
    int32_t BuildGeometry();
    int32_t LoadTextures();
    void ReleaseResources();
    void SetUpCamera();
    void DrawFrame();
};

// The run in progress; set by Run and left in place when it returns.
extern CLotteryMachine* theMachine;
// Clock time of the last Step; 0 at program start, restarted by the first Step of every run.
extern uint32_t lastStepTime;

// How many ball pairs Step tests at once, as the machine library was built: 4 on x86-64, 8 in an
// AVX2 build, 1 elsewhere. The answers are the same at any width.
int32_t StepLaneCount();
