#pragma once
// Message boxes, the beep and the line on standard error.
#include <deque>
#include <string>
#include <vector>

class QIcon;
class QWidget;

// Message boxes and the default beep. Everything the operator must know of goes through here,
// so tests can install a responder that records the texts and answers from a script.
namespace msg {

// Shows text with an OK button and waits for it.
void Tell(const std::string& text);
// Asks a Yes/No question; true for Yes.
bool Ask(const std::string& text);
// The system's default beep.
void Beep();
// One line on standard error, "<program>: <why>", saying what failed and where. It goes beside
// a message box, whose text stays as the game has it; nothing is logged anywhere else.
void Explain(const std::string& why);

class Responder {
public:
    virtual ~Responder() = default;
    virtual void Tell(const std::string& text) = 0;
    virtual bool Ask(const std::string& text) = 0;
    virtual void Beep() = 0;
};

// The window that owns every later message box (the program's main window), so a box stays
// with it whichever window is active, the machine's included; nullptr leaves it to the active
// window. Returns the owner set before.
QWidget* SetOwner(QWidget* owner);

// The icon of every later question box, drawn at the screen's own scale (the style's stock
// icon is a small picture, stretched and blurred at scale 2); a null icon leaves the style's.
// Returns the icon set before.
QIcon SetQuestionIcon(const QIcon& icon);

// Installs a responder for every later call; nullptr restores the real message boxes.
// Returns the one installed before.
Responder* SetResponder(Responder* responder);

// Records every call in order ("tell: ...", "ask: ...", "beep") and answers questions from
// the front of `answers` (No when it runs out). Installs itself for its lifetime.
class ScriptedResponder : public Responder {
public:
    ScriptedResponder();
    ~ScriptedResponder() override;
    ScriptedResponder(const ScriptedResponder&) = delete;
    ScriptedResponder& operator=(const ScriptedResponder&) = delete;

    void Tell(const std::string& text) override;
    bool Ask(const std::string& text) override;
    void Beep() override;

    std::vector<std::string> log;
    std::deque<bool> answers;

private:
    Responder* previous_;
};

// For programs without an operator at hand (tools, benchmarks): every text goes to standard
// error, after `prefix`, and every question is answered No. Installs itself for its lifetime.
class ErrorStreamResponder : public Responder {
public:
    explicit ErrorStreamResponder(std::string prefix = {});
    ~ErrorStreamResponder() override;
    ErrorStreamResponder(const ErrorStreamResponder&) = delete;
    ErrorStreamResponder& operator=(const ErrorStreamResponder&) = delete;

    void Tell(const std::string& text) override;
    bool Ask(const std::string& text) override;
    void Beep() override {}

private:
    std::string prefix_;
    Responder* previous_;
};

}  // namespace msg
