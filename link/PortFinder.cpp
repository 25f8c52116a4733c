/*
 * Shows the serial ports that a PortSystem lists in a four-column table the user picks from, and
 * watches the open port for its device going away and coming back. The dialog refreshes the table
 * when a watched folder changes, after a 300 ms settle delay, or every 2 s when the system names
 * no folders to watch. Each Refresh adds any new watched folders, remembers the selected port,
 * rebuilds all rows and sizes the table. PortWatch must be started with a system and COM number
 * before Check runs. Each second it moves from Watching to Lost, emitting lost, then from Lost to
 * Back, emitting cameBack.
 */
#include "link/PortFinder.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Each folder change restarts this single-shot timer, so a burst of changes ends in one Refresh
// 300 ms after the last of them.
constexpr int kSettleMs = 300;
// Used only when the system has no folders to watch.
constexpr int kPollMs = 2000;
constexpr int kWatchMs = 1000;
// Bounds for the table's minimum width; for example, columns adding up to 1300 px give 1100, and
// 400 px give 560.
constexpr int kMinWidth = 560;
constexpr int kMaxWidth = 1100;

// Takes the explicit length, so the conversion does not depend on a terminating NUL.
QString Text(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
}  // namespace

PortListDialog::PortListDialog(PortSystem& system, QWidget* parent) : QDialog(parent), system_(system) {
  setObjectName("portListDialog");
  setWindowTitle("Puertos serie");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Elija el puerto del equipo:", this));

  table_ = new QTableWidget(0, 4, this);
  table_->setObjectName("portTable");
  table_->setHorizontalHeaderLabels({"COM", "Dispositivo", QString::fromUtf8("Descripción"), "En uso"});
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setWordWrap(false);
  layout->addWidget(table_);
  // A double-click makes that row current and selected, so Chosen returns it after the accept.
  connect(table_, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton("Usar", QDialogButtonBox::AcceptRole);
  buttons->addButton("Cancelar", QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMs);
  connect(&settle_, &QTimer::timeout, this, &PortListDialog::Refresh);
  // qOverload picks the argument-less QTimer::start. Starting a running timer restarts it, which
  // is what merges a burst of changes.
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, &settle_, qOverload<>(&QTimer::start));
  // Folders are watched where the system has them; elsewhere the list is read again now and then.
  if (system_.WatchedPaths().empty()) {
    connect(&poll_, &QTimer::timeout, this, &PortListDialog::Refresh);
    poll_.start(kPollMs);
  }
  // The first Refresh also adds the folders to the watcher.
  Refresh();
}

void PortListDialog::WatchFolders() {
  // A folder that appears later (/dev/serial with the first USB adapter) is
  // picked up on the refresh its parent's change brings.
  const QStringList watched = watcher_.directories();
  for (const std::string& path : system_.WatchedPaths()) {
    const QString folder = Text(path);
    // Folders that do not exist yet are skipped, and they are tried again on every later Refresh.
    if (!watched.contains(folder) && QDir(folder).exists()) watcher_.addPath(folder);
  }
}

void PortListDialog::Refresh() {
  WatchFolders();
  // Read before entries_ is replaced, because Chosen indexes entries_ by the table's current row.
  const std::optional<PortEntry> selected = Chosen();
  entries_ = system_.List();
  // Every cell of every row is replaced below, so rows left over from a longer list disappear.
  table_->setRowCount(int(entries_.size()));
  int reselect = -1;
  for (int row = 0; row < int(entries_.size()); ++row) {
    const PortEntry& entry = entries_[std::size_t(row)];
    QString use;
    // For example, heldBy "minicom (PID 4242)" gives "en uso por minicom (PID 4242)", and an empty
    // heldBy gives "en uso por otro programa".
    if (entry.inUse) use = "en uso por " + (entry.heldBy.empty() ? QString("otro programa") : Text(entry.heldBy));
    // A COM number of zero or less leaves the first cell blank, for a port that has no number yet.
    const QStringList cells = {entry.com > 0 ? "COM" + QString::number(entry.com) : QString(),
                               Text(entry.device), Text(entry.description), use};
    for (int column = 0; column < cells.size(); ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      item->setToolTip(cells[column]);
      table_->setItem(row, column, item);
    }
    // The match is made on device and number rather than on row, so a port added above the
    // selection keeps that selection on the right port.
    if (selected && selected->device == entry.device && selected->com == entry.com) reselect = row;
  }
  table_->resizeColumnsToContents();
  // Wide enough to read every column, within reason.
  int width = 2 * table_->frameWidth() + table_->verticalScrollBar()->sizeHint().width();
  for (int column = 0; column < table_->columnCount(); ++column) width += table_->columnWidth(column);
  table_->setMinimumWidth(std::clamp(width, kMinWidth, kMaxWidth));
  // If the selected port is gone, no row is selected and Chosen gives nullopt.
  if (reselect >= 0) table_->selectRow(reselect);
}

std::optional<PortEntry> PortListDialog::Chosen() const {
  const int row = table_->currentRow();
  // A current row with no selection does not count as a choice.
  if (row < 0 || row >= int(entries_.size()) || table_->selectedItems().isEmpty()) return std::nullopt;
  return entries_[std::size_t(row)];
}

PortWatch::PortWatch(QObject* parent) : QObject(parent) {
  timer_.setInterval(kWatchMs);
  connect(&timer_, &QTimer::timeout, this, &PortWatch::Check);
}

// The identity is read once here. Check compares later readings against it.
void PortWatch::Start(PortSystem& system, int com) {
  system_ = &system;
  com_ = com;
  const std::optional<std::string> identity = system.Identity(com);
  // A port that opens but that the system does not list (a Wine COM port, some
  // software ports) can only be lost by failing: its absence from the list
  // says nothing.
  listed_ = identity.has_value();
  // An empty identity_ lets Check accept any identity when the port reappears.
  identity_ = identity.value_or(std::string());
  state_ = State::Watching;
  timer_.start();
}

void PortWatch::Stop() {
  // Off makes Check do nothing, even when it is called directly.
  state_ = State::Off;
  timer_.stop();
}

void PortWatch::Check() {
  if (state_ == State::Watching) {
    // Moving to Lost means lost is emitted only once. Later checks take the other branch.
    if (PortHungUp() || (listed_ && !system_->Identity(com_))) {
      state_ = State::Lost;
      emit lost();
    }
  } else if (state_ == State::Lost) {
    // The same adapter, by its own name when it has one.
    const std::optional<std::string> identity = system_->Identity(com_);
    // For example, a stored "usb-A-1" against a reported "usb-B-2" stays Lost, while an empty
    // stored identity accepts either.
    if (identity && (identity_.empty() || *identity == identity_)) {
      // Back is handled by neither branch, so nothing more is emitted until Start is called again.
      state_ = State::Back;
      emit cameBack();
    }
  }
}
