#pragma once
// The data exchange between the dialog's members and its controls.
#include <cstdint>
#include <string>

class QLabel;
class QLineEdit;
class QWidget;

// Moves member values to and from controls. Reading checks each field; the first failure
// shows its message, puts the focus back into that field and stops every later step.
class CDataExchange {
public:
    explicit CDataExchange(bool saveAndValidate) : saveAndValidate_(saveAndValidate) {}

    bool Saving() const { return saveAndValidate_; }
    bool Failed() const { return failed_; }

    // A whole number of 32 bits: writing puts decimal text, reading needs digits only.
    void Text(QLineEdit* edit, uint32_t& value);
    // Strings as they are (UTF-8 in the members).
    void Text(QLineEdit* edit, std::string& value);
    void Text(QLabel* label, std::string& value);

    // Range check of a value read from `field` (only when reading).
    void MinMaxUInt(QLineEdit* field, uint32_t value, uint32_t lower, uint32_t upper);
    // Length limit: writing sets the edit's limit, reading checks the count of characters.
    void MaxChars(QLineEdit* field, const std::string& value, int count);

    // The texts of the messages, for tests and for the checks above.
    static std::string NotWholeNumberMessage();
    static std::string RangeMessage(uint32_t lower, uint32_t upper);
    static std::string TooLongMessage(int count);

private:
    void Fail(QWidget* field, const std::string& message);

    bool saveAndValidate_;
    bool failed_ = false;
};

// Reads a whole number of 32 bits: optional spaces around decimal digits, nothing else, and
// nothing too large to hold. False for anything that is not such a number.
bool ParseUInt32(const std::string& text, uint32_t& value);
