// Moving the dialog's members to and from its controls, with the checks on reading.
#include "app/DataExchange.h"

#include <QLabel>
#include <QLineEdit>

#include "platform/Msg.h"

// Carries values between a dialog's members and its controls, in the direction chosen when the
// CDataExchange is made. When reading, a field's Text() call comes first and its range or length
// check follows, since the checks look at the member value passed in. Fail() sets the flag that
// turns the later steps into no-ops, but values stored before it remain, so callers must test
// Failed() before using them.
bool ParseUInt32(const std::string& text, uint32_t& value) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    const size_t first = i;
    uint64_t result = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        // The result is at most UINT32_MAX before each step, so ten times it fits in 64 bits. For
        // "4294967296" the last digit takes it one past the limit.
        result = result * 10 + static_cast<uint64_t>(text[i] - '0');
        // Stop before it could wrap: a number this large is not a 32-bit whole number.
        if (result > UINT32_MAX) {
            return false;
        }
        ++i;
    }
    if (i == first) {
        return false;
    }
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    // Anything left over rejects the text: "1 2" stops at the 2.
    if (i != text.size()) {
        return false;
    }
    value = static_cast<uint32_t>(result);
    return true;
}

std::string CDataExchange::NotWholeNumberMessage() {
    return "Please enter a whole number.";
}

std::string CDataExchange::RangeMessage(uint32_t lower, uint32_t upper) {
    return "Please enter a whole number from " + std::to_string(lower) + " to " +
           std::to_string(upper) + ".";
}

std::string CDataExchange::TooLongMessage(int count) {
    return "Please enter no more than " + std::to_string(count) + " characters.";
}

void CDataExchange::Fail(QWidget* field, const std::string& message) {
    failed_ = true;
    msg::Tell(message);
    if (field) {
        field->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(field)) {
            edit->selectAll();
        }
    }
}

void CDataExchange::Text(QLineEdit* edit, uint32_t& value) {
    if (failed_ || !edit) {
        return;
    }
    if (!saveAndValidate_) {
        edit->setText(QString::number(value));
        return;
    }
    // Parsed into a local so that a rejected entry leaves the member as it was.
    uint32_t read = 0;
    if (!ParseUInt32(edit->text().toStdString(), read)) {
        Fail(edit, NotWholeNumberMessage());
        return;
    }
    value = read;
}

void CDataExchange::Text(QLineEdit* edit, std::string& value) {
    if (failed_ || !edit) {
        return;
    }
    if (saveAndValidate_) {
        value = edit->text().toStdString();
    } else {
        edit->setText(QString::fromStdString(value));
    }
}

void CDataExchange::Text(QLabel* label, std::string& value) {
    if (failed_ || !label) {
        return;
    }
    if (saveAndValidate_) {
        value = label->text().toStdString();
    } else {
        label->setText(QString::fromStdString(value));
    }
}

void CDataExchange::MinMaxUInt(QLineEdit* field, uint32_t value, uint32_t lower, uint32_t upper) {
    if (failed_ || !saveAndValidate_) {
        return;
    }
    // Both limits are allowed values.
    if (value < lower || value > upper) {
        Fail(field, RangeMessage(lower, upper));
    }
}

// Length is counted in QString's UTF-16 units, not UTF-8 bytes: "é" is two bytes in the member but
// counts as one here.
void CDataExchange::MaxChars(QLineEdit* field, const std::string& value, int count) {
    if (failed_ || !field) {
        return;
    }
    if (!saveAndValidate_) {
        field->setMaxLength(count);
        return;
    }
    if (QString::fromStdString(value).size() > count) {
        Fail(field, TooLongMessage(count));
    }
}
