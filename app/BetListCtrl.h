#pragma once
// The bets list control of the bets dialog.
#include <QString>
#include <QTreeWidget>
#include <cstdint>
#include <vector>

// The bets list: rows in columns under a header, with a border and full-row selection; several
// rows can be selected, and its headers do not sort. Columns are set from outside; it starts
// with none.
class CBetListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CBetListCtrl(QWidget* parent = nullptr);

    void DeleteAllColumns();
    // Appends a column (the list's columns are always built left to right).
    void InsertColumn(const QString& title, Qt::Alignment alignment, int width);
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    // Columns as wide as given times `scale`: less than 1 in a dialog made smaller to fit.
    void ScaleColumns(double scale);
    QString ColumnTitle(int column) const;

    void DeleteAllItems();
    // Appends a row with the given cell texts (missing cells stay empty) and a number kept
    // with the row whatever its cells show.
    void InsertItem(const std::vector<QString>& texts, int32_t data);
    int ItemCount() const { return topLevelItemCount(); }
    QString ItemText(int row, int column) const;
    // The number kept with the row, or 0 when there is no such row.
    int32_t ItemData(int row) const;
    // Marks a cell with a warning sign and `note`, which its tip shows and a screen reader
    // reads after the cell's text; the text itself stays as it is.
    void MarkItem(int row, int column, const QString& note);
    // The first selected row from the top, or -1.
    int FirstSelectedItem() const;
    // The row the keyboard is on (Space selects it, the arrows move from it), or -1. Making a
    // row current selects nothing.
    int CurrentRow() const;
    void SetCurrentRow(int row);

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    // Tells assistive technology that the focus is on the current row's cell.
    void AnnounceCurrentRow();
    struct Column {
        QString title;
        Qt::Alignment alignment;
        int width;
    };
    void ApplyColumns();
    std::vector<Column> columns_;
    double columnScale_ = 1.0;
};
