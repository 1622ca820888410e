// The bets list: its columns, rows and the selection and keyboard row the dialog reads.
#include "app/BetListCtrl.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QFocusEvent>
#include <QHeaderView>
#include <QStyle>
#include <cmath>

CBetListCtrl::CBetListCtrl(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setFrameShape(QFrame::StyledPanel);
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    DeleteAllColumns();
}

void CBetListCtrl::DeleteAllColumns() {
    columns_.clear();
    ApplyColumns();
}

void CBetListCtrl::InsertColumn(const QString& title, Qt::Alignment alignment, int width) {
    columns_.push_back({title, alignment, width});
    ApplyColumns();
}

void CBetListCtrl::ScaleColumns(double scale) {
    columnScale_ = scale;
    ApplyColumns();
}

QString CBetListCtrl::ColumnTitle(int column) const {
    if (column < 0 || column >= ColumnCount()) {
        return {};
    }
    return columns_[static_cast<size_t>(column)].title;
}

void CBetListCtrl::ApplyColumns() {
    setColumnCount(ColumnCount());
    QTreeWidgetItem* head = headerItem();
    for (int c = 0; c < ColumnCount(); ++c) {
        const Column& column = columns_[static_cast<size_t>(c)];
        head->setText(c, column.title);
        head->setTextAlignment(c, column.alignment | Qt::AlignVCenter);
        setColumnWidth(c, static_cast<int>(std::lround(column.width * columnScale_)));
    }
    // With no columns nothing of the header is shown.
    header()->setVisible(ColumnCount() > 0);
}

void CBetListCtrl::DeleteAllItems() {
    clear();
}

namespace {
constexpr int kDataRole = Qt::UserRole;
}

void CBetListCtrl::InsertItem(const std::vector<QString>& texts, int32_t data) {
    auto* item = new QTreeWidgetItem(this);
    item->setData(0, kDataRole, data);
    for (int c = 0; c < ColumnCount(); ++c) {
        if (static_cast<size_t>(c) < texts.size()) {
            const QString& text = texts[static_cast<size_t>(c)];
            item->setText(c, text);
            // A screen reader reads a cell with its column's title: "Person Ann".
            if (!text.trimmed().isEmpty()) {
                item->setData(
                    c, Qt::AccessibleTextRole,
                    columns_[static_cast<size_t>(c)].title + QLatin1Char(' ') + text.trimmed());
            }
        }
        item->setTextAlignment(c, columns_[static_cast<size_t>(c)].alignment | Qt::AlignVCenter);
    }
}

QString CBetListCtrl::ItemText(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->text(column) : QString();
}

int32_t CBetListCtrl::ItemData(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->data(0, kDataRole).toInt() : 0;
}

void CBetListCtrl::MarkItem(int row, int column, const QString& note) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item || column < 0 || column >= ColumnCount()) {
        return;
    }
    item->setIcon(column, style()->standardIcon(QStyle::SP_MessageBoxWarning));
    item->setToolTip(column, note);
    // Read after what the cell already says to a screen reader (its column's title and text).
    QString read = item->data(column, Qt::AccessibleTextRole).toString();
    if (read.isEmpty()) {
        read = item->text(column);
    }
    item->setData(column, Qt::AccessibleTextRole, read + QStringLiteral(", ") + note);
    item->setData(column, Qt::AccessibleDescriptionRole, note);
}

int CBetListCtrl::FirstSelectedItem() const {
    for (int row = 0; row < topLevelItemCount(); ++row) {
        if (topLevelItem(row)->isSelected()) {
            return row;
        }
    }
    return -1;
}

int CBetListCtrl::CurrentRow() const {
    return currentItem() ? indexOfTopLevelItem(currentItem()) : -1;
}

void CBetListCtrl::SetCurrentRow(int row) {
    if (QTreeWidgetItem* item = topLevelItem(row)) {
        setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    }
}

// The toolkit tells a screen reader of the current row only as it becomes current while the
// list has the focus, and as the focus comes in it tells of that row before it tells of the
// list: the screen reader then reads "Bets tree" and no row. Once the list's own news is out
// (the call that gave the focus has returned), the row is told again.
void CBetListCtrl::focusInEvent(QFocusEvent* event) {
    QTreeWidget::focusInEvent(event);
    QMetaObject::invokeMethod(this, &CBetListCtrl::AnnounceCurrentRow, Qt::QueuedConnection);
}

void CBetListCtrl::AnnounceCurrentRow() {
    const QModelIndex current = currentIndex();
    if (!QAccessible::isActive() || !hasFocus() || !current.isValid()) {
        return;
    }
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface* table = list ? list->tableInterface() : nullptr;
    QAccessibleInterface* cell = table ? table->cellAt(current.row(), current.column()) : nullptr;
    if (!cell) {
        return;
    }
    QAccessibleEvent focus(cell, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}
