#pragma once
// Keys that the screen reader may have taken for itself are kept from the program.

// With a screen reader listening, Qt holds each key until the reader says whether it took it;
// when the answer is late (over 100 ms, on a loaded machine), Qt says
// "QSpiApplication::keyEventError" and gives the program every held key, those the reader took
// (the keypad's Enter is Orca's "Where Am I") among them. Installed once per process, this drops
// the keypad's keys given out that way: a screen reader binds keypad keys, and a key it took must
// not catch a ball or press a button. Every other key, and every key the reader answered for in
// time, goes through as before.
void GuardScreenReaderKeys();
