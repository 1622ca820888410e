#pragma once
// The up-down control beside the stake and percentage edits.
#include <QWidget>

class QLineEdit;

// Installs the control's accessible interface (once per process; every control does). Called
// before another factory that must be asked first is installed.
void InstallUpDownAccessible();

// A small up-down control of our own: two arrow halves beside a buddy edit. Each step reads
// the buddy's number, moves it by one within the range and writes it back as a plain integer.
// The Up and Down keys in the buddy step it too. The buddy keeps its own identity, read-only
// state and checks; the control only writes text into it.
class CUpDownCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CUpDownCtrl(QWidget* parent = nullptr);

    // Attaches to the edit and sits at its right edge, as high as the edit.
    void SetBuddy(QLineEdit* buddy);
    QLineEdit* GetBuddy() const { return buddy_; }
    void SetRange(int lower, int upper);
    int Lower() const { return lower_; }
    int Upper() const { return upper_; }
    int GetPos() const;
    void SetPos(int pos);
    // One step up (+1) or down (-1), as a click on an arrow does.
    void Step(int delta);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StopRepeat();

    QLineEdit* buddy_ = nullptr;
    int lower_ = 0;
    int upper_ = 100;
    int pos_ = 0;
    int pressed_ = 0;  // +1 upper half held, -1 lower half held, 0 none
    int repeatTimer_ = 0;
};
