// The port list as the user meets it, the reason under "Error al abrir
// puerto", and an adapter pulled while connected and plugged in again.
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/Log.h"
#include "link/Link.h"
#include "link/PortFinder.h"
#include "tests/Harness.h"
#include "tests/link/FakePorts.h"

namespace fs = std::filesystem;

namespace {
// The COM number the connected tests open and watch.
constexpr int kCom = 12;

// Processes events until `done` holds or the generous ceiling passes.
bool WaitFor(const std::function<bool()>& done) {
  // Each pass handles events for at most 50 ms, with a 20 s ceiling in all.
  QDeadlineTimer ceiling(20000);
  while (!done()) {
    if (ceiling.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::yieldCurrentThread();
  }
  return true;
}

QStringList Column(QTableWidget* table, int column) {
  QStringList cells;
  // Assumes every cell has an item, which holds because Refresh sets every cell.
  for (int row = 0; row < table->rowCount(); ++row) cells << table->item(row, column)->text();
  return cells;
}

// Runs the dialog that "..." opens, handing it to `use` once it is up.
void WithPortList(TForm1& form, const std::function<void(QDialog*, QTableWidget*)>& use) {
  // Queued with a 0 ms delay so it runs once events are processed again, by which point the dialog
  // opened by the click is up.
  QTimer::singleShot(0, &form, [&] {
    auto* dialog = form.findChild<QDialog*>("portListDialog");
    auto* table = dialog ? dialog->findChild<QTableWidget*>("portTable") : nullptr;
    if (!dialog || !table) {
      // When the dialog or table is not found, the active modal widget is closed instead, so the
      // click returns and the test fails rather than hangs.
      QWidget* modal = QApplication::activeModalWidget();
      if (modal) modal->close();
      return;
    }
    use(dialog, table);
    // If use left the dialog open, it is rejected so the click can return.
    if (dialog->isVisible()) dialog->reject();
  });
  form.portListButton->click();
}

// A window that connects to the unit's end of a cable that can be pulled.
struct Connected {
  // Members are built in the order they are declared: unit first, whose slave path link needs,
  // then form last, so the link already exists when the form connects.
  Connected() : unit(std::make_unique<PtyPair>()), link(std::make_unique<ComLink>(kCom, unit->slavePath())) {
    // The timers are stopped so that Receives drives Timer1Timer itself.
    form.Timer1->stop();
    form.Timer2->stop();
    form.LabeledEdit1->setText(QString::number(kCom));
    form.BitBtn1Click();
  }
  // The receiver's console shows `line` at its end.
  bool Receives(const QString& line) {
    return WaitFor([&] {
      // Timer1 is stopped, so each pass calls its handler by hand.
      form.Timer1Timer();
      const QStringList lines = Lines(form.Memo1);
      return !lines.isEmpty() && lines.last() == line;
    });
  }
  DialogScript dialogs;
  std::unique_ptr<PtyPair> unit;
  std::unique_ptr<ComLink> link;
  TForm1 form;
};
}  // namespace

class PortFinderTest : public QObject {
  Q_OBJECT

 private slots:
  void choosingAPortFillsItsNumber() {
    DialogScript dialogs;
    FakePorts machine;
    machine.UsbAdapter("ttyUSB0", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI",
                       "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    // The process holding ttyUSB0 is what fills the fourth column, "en uso por minicom (PID
    // 4242)".
    machine.Process(4242, "minicom", machine.Path("dev/ttyUSB0").string());
    PtyPair unit;
    machine.ComLink(1, unit.slavePath());
    TForm1 form;
    form.portSystem = MakePortSystem(machine.roots);
    QCOMPARE(form.portListButton->text(), QString("..."));

    QStringList numbers;
    QStringList use;
    WithPortList(form, [&](QDialog* dialog, QTableWidget* table) {
      numbers = Column(table, 0);
      use = Column(table, 3);
      const int usb = int(Column(table, 1).indexOf(QString::fromStdString(machine.Path("dev/ttyUSB0").string())));
      // If the adapter's row is missing, the dialog is rejected and the comparisons below fail.
      if (usb < 0) return;
      table->selectRow(usb);
      dialog->accept();
    });
    // COM1 is the link made above. The adapter has no number yet.
    QCOMPARE(numbers, QStringList({"COM1", ""}));
    QCOMPARE(use, QStringList({"", "en uso por minicom (PID 4242)"}));
    // Accepting the unnumbered adapter gives it COM2, with a link pointing at its by-id name.
    QCOMPARE(form.LabeledEdit1->text(), QString("2"));
    QCOMPARE(fs::read_symlink(fs::path(machine.roots.ports) / "COM2").string(),
             machine.Path("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string());

    // A row for the virtual unit keeps its number; cancelling changes nothing.
    WithPortList(form, [&](QDialog* dialog, QTableWidget* table) {
      table->selectRow(0);
      dialog->reject();
    });
    QCOMPARE(form.LabeledEdit1->text(), QString("2"));
    // Accepting the numbered row gives its own number, 1.
    WithPortList(form, [&](QDialog* dialog, QTableWidget* table) {
      table->selectRow(0);
      dialog->accept();
    });
    QCOMPARE(form.LabeledEdit1->text(), QString("1"));
    QVERIFY(dialogs->messages.isEmpty());
  }

  void followsAdaptersPluggedAndPulledWhileOpen() {
    DialogScript dialogs;
    FakePorts machine;
    machine.UsbAdapter("ttyUSB0", "0403", "6001", "FTDI", "FT232R", "A1");
    TForm1 form;
    form.portSystem = MakePortSystem(machine.roots);
    bool plugged = false;
    bool pulled = false;
    bool kept = false;
    WithPortList(form, [&](QDialog*, QTableWidget* table) {
      // Row 0 is selected before the second adapter is plugged, to check that the selection
      // survives the refresh.
      table->selectRow(0);
      machine.UsbAdapter("ttyUSB1", "10c4", "ea60", "Silicon Labs", "CP2102", "0001",
                         "usb-Silicon_Labs_CP2102_0001-if00-port0");
      plugged = WaitFor([&] {
        // The description reads as vendor and product, the ids in parentheses, then the serial.
        return table->rowCount() == 2 && table->item(1, 2)->text() == "Silicon Labs CP2102 (10c4:ea60), serie 0001";
      });
      kept = table->currentRow() == 0 && !table->selectedItems().isEmpty();
      // Removing the by-id link and the device node should drop the table back to one row.
      fs::remove(machine.Path("dev/serial/by-id/usb-Silicon_Labs_CP2102_0001-if00-port0"));
      fs::remove(machine.Path("dev/ttyUSB1"));
      pulled = WaitFor([&] { return table->rowCount() == 1; });
    });
    QVERIFY(plugged);
    QVERIFY(kept);
    QVERIFY(pulled);
  }

  void aFailedOpenSaysWhy() {
    DialogScript dialogs;
    // The link points at a device node that does not exist, so the open fails and the message
    // names both the link and its target.
    ComLink link(kCom, "/dev/ttyUSB97");
    TForm1 form;
    form.LabeledEdit1->setText(QString::number(kCom));
    form.BitBtn1Click();
    QVERIFY(!form.IsConnected());
    QCOMPARE(dialogs->messages,
             QStringList("Error al abrir puerto\nEl enlace " + QString::fromStdString(ResolvePortPath(ComPortPath(kCom))) +
                         " apunta a /dev/ttyUSB97, que no existe: conecte el adaptador o elija el puerto en la "
                         "lista (\"...\")."));
  }

  void aPulledAdapterIsSaidOnceAndOfferedBack() {
    Connected wire;
    TForm1& form = wire.form;
    QVERIFY(form.IsConnected());
    QVERIFY(!form.portListButton->isEnabled());
    wire.unit->Write("antes\r\n");
    QVERIFY(wire.Receives("antes"));
    // While the port is connected, a check leaves the status alone.
    form.portWatch->Check();
    QVERIFY(form.StatusText() != "Estado: puerto perdido, reconecte el adaptador");

    // Destroying the pty stands for pulling the adapter.
    wire.unit.reset();  // pulled
    form.portWatch->Check();
    QCOMPARE(form.StatusText(), QString("Estado: puerto perdido, reconecte el adaptador"));
    // Overwriting the status and checking again shows that lost is not emitted a second time.
    form.SetStatus("Estado: otra cosa");
    form.portWatch->Check();
    QCOMPARE(form.StatusText(), QString("Estado: otra cosa"));  // said once
    QVERIFY(form.portReconnectButton->isHidden());

    // Back behind the same number, as a new pty.
    wire.link.reset();
    wire.unit = std::make_unique<PtyPair>();
    wire.link = std::make_unique<ComLink>(kCom, wire.unit->slavePath());
    // The port is back under the same number, so this check emits cameBack and the reconnect
    // button appears.
    form.portWatch->Check();
    QVERIFY(!form.portReconnectButton->isHidden());
    QCOMPARE(form.portReconnectButton->text(), QString("Reconectar"));
    form.portReconnectButton->click();
    QVERIFY(form.IsConnected());
    QVERIFY(form.portReconnectButton->isHidden());
    wire.unit->Write("despues\r\n");
    QVERIFY(wire.Receives("despues"));
    QVERIFY(wire.dialogs->messages.isEmpty());

    // After a disconnect nothing is watched any more.
    form.BitBtn2Click();
    QVERIFY(form.portListButton->isEnabled());
    wire.unit.reset();
    form.SetStatus("Estado:");
    form.portWatch->Check();
    QCOMPARE(form.StatusText(), QString("Estado:"));
  }

  // A port that opens without being in the system's list (as a Wine COM port
  // is) is not called lost for being missing from it; a listed one is.
  void anUnlistedPortIsNotCalledLost() {
    // The list is empty and there are no folders. Identity returns whatever the test sets.
    struct Listing : PortSystem {
      std::optional<std::string> identity;
      std::vector<PortEntry> List() override { return {}; }
      std::vector<std::string> WatchedPaths() override { return {}; }
      int AssignNumber(const PortEntry&) override { return 0; }
      std::optional<std::string> Identity(int) override { return identity; }
      std::string Explain(const OpenFailure&) override { return {}; }
    } system;
    PortWatch watch;
    int lost = 0;
    QObject::connect(&watch, &PortWatch::lost, [&] { ++lost; });
    // With no identity at start, the port counts as unlisted, and its absence never calls it lost.
    watch.Start(system, kCom);
    watch.Check();
    QCOMPARE(lost, 0);

    // Started with an identity, the port counts as listed, so losing the identity makes the next
    // check emit lost.
    system.identity = "usb-FTDI-1";
    watch.Start(system, kCom);
    system.identity.reset();
    watch.Check();
    QCOMPARE(lost, 1);
  }
};

QTEST_MAIN(PortFinderTest)
#include "port_finder_test.moc"
