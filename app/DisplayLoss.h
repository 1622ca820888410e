#pragma once
// The end of the game when its display goes away.

// On an X display: when the connection to it is lost, the game ends at once with status 1 and
// one line on standard error saying so, instead of the X library's own lines. Needs the
// application object; does nothing on another platform.
void EndOnDisplayLoss();
