// Start-up: control arrays, grid texts, initial selections, the style and the
// toolkit's error handling.
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "app/Convert.h"
#include "app/Log.h"
#include "app/Style.h"
#include "app/WindowSettings.h"
#include "tests/Harness.h"

// Each slot builds its own TForm1, so no state carries over from one test to the next.
class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void arraysHoldEveryNumberedControl() {
    TForm1 form;
    // Each element must be non-null, and its object name must equal the prefix plus its 1-based
    // index, ignoring case. For example, ceroEdits[0] must be named "cero1" in any case.
    auto check = [](const auto& array, const char* prefix) {
      for (std::size_t i = 0; i < array.size(); ++i) {
        QVERIFY2(array[i] != nullptr, prefix);
        QCOMPARE(array[i]->objectName().toLower(), (prefix + QString::number(i + 1)).toLower());
      }
    };
    check(form.ceroEdits, "cero");
    check(form.spanEdits, "span");
    check(form.alLowEdits, "allow");
    check(form.alHiEdits, "alhi");
    check(form.aiHisEdits, "aihis");
    check(form.currentChecks, "currentcheck");
    check(form.voltageChecks, "voltagecheck");
    check(form.currentLabels, "current");
    check(form.anaValueLabels, "anavalue");
    check(form.alarmaLabels, "alarma");
    check(form.analogPanels, "analogpanel");
    check(form.digitalChecks, "digitalcheck");
    check(form.analogLowChecks, "analoglowcheck");
    check(form.analogHiChecks, "analoghicheck");
    check(form.invertChecks, "invert");
    check(form.logicInvertChecks, "logicinvert");
    check(form.latchChecks, "latch");
    check(form.latchResetChecks, "latchreset");
    check(form.pulsoCombos, "pulso");
    check(form.lacthTimeEdits, "lacthtime");
    check(form.digtalPanels, "digtalpanel");
    check(form.diStatusLabels, "distatus");
    check(form.coilPanels, "coilpanel");
    check(form.coilLabels, "coillabel");
    check(form.botonOnButtons, "botonon");
    check(form.botonOffButtons, "botonoff");
    check(form.modbusGrids, "modbusgrid");
    // Found through a lower-case prefix, named as the layout names it.
    QCOMPARE(form.ceroEdits[0]->objectName(), QString("Cero1"));
    QCOMPARE(form.invertChecks[15]->objectName(), QString("Invert16"));
  }

  void gridsArePrepared() {
    TForm1 form;
    StringGrid* digital = form.modbusGrid1;
    StringGrid* analog = form.modbusGrid2;
    // The first column of the digital grid numbers row r as 10999 + r, so row 1 is "11000" and row
    // 64 is "11063".
    QCOMPARE(digital->cell(0, 1), QString("11000"));
    QCOMPARE(digital->cell(0, 64), QString("11063"));
    // The analog grid numbers row r as 4999 + r up to row 48, and row 49 has no number.
    QCOMPARE(analog->cell(0, 48), QString("5047"));
    QCOMPARE(analog->cell(0, 49), QString());
    const QStringList titles{"Tag", "Enable", "Slave", "Address",
                             "Alarma Hi", "Alarma Low", "Threshold", "DataType"};
    // The analog grid takes all eight titles, while the digital grid takes only the first four.
    for (int col = 0; col < 8; ++col) QCOMPARE(analog->cell(col, 0), titles[col]);
    for (int col = 0; col < 4; ++col) QCOMPARE(digital->cell(col, 0), titles[col]);
    for (int row = 1; row <= 64; ++row) {
      for (int col = 1; col <= 3; ++col) QCOMPARE(digital->cell(col, row), QString("0"));
      // Rows 49-64 of the analog grid are held although not shown.
      for (int col = 1; col <= 6; ++col) QCOMPARE(analog->cell(col, row), QString("0"));
      // The DataType column starts empty, unlike the zeroed columns before it.
      QCOMPARE(analog->cell(7, row), QString());
    }
    // Row 48 is the last row shown.
    QVERIFY(!analog->isRowHidden(48));
    QVERIFY(analog->isRowHidden(49));
    QCOMPARE(form.tagDigital->cell(1, 0), QString("Tags Entradas Digitales"));
    QCOMPARE(form.tagAnalog->cell(1, 0), QString("Tags Alarmas Analogicas"));
    // The tag grids number their rows in the first column.
    QCOMPARE(form.tagDigital->cell(0, 8), QString("8"));
    QCOMPARE(form.tagAnalog->cell(0, 4), QString("4"));
  }

  void initialStateAfterStart() {
    TForm1 form;
    QCOMPARE(form.windowTitle(),
             QString("Qirel Dalvesca - Configuracion & Debug - Version 20220503"));
    QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet1);
    QCOMPARE(form.PageControl2->currentWidget(), form.TabSheet7);
    QVERIFY(!form.BitBtn2->isEnabled());
    QVERIFY(form.Edit3->isHidden());
    QVERIFY(form.PageControl2->isHidden());
    QCOMPARE(form.StatusText(), QString("Estado:"));
    // Four timers run from the start. Timer5 is stopped but already has its 50 ms interval.
    QVERIFY(form.Timer1->isActive() && form.Timer2->isActive());
    QVERIFY(form.Timer3->isActive() && form.Timer4->isActive());
    QVERIFY(!form.Timer5->isActive());
    QCOMPARE(form.Timer1->interval(), 50);
    QCOMPARE(form.Timer2->interval(), 500);
    QCOMPARE(form.Timer3->interval(), 100);
    QCOMPARE(form.Timer4->interval(), 1000);
    QCOMPARE(form.Timer5->interval(), 50);
    // The save dialogs' preset names, filter and extension.
    QCOMPARE(form.SaveDialog1.fileName, QString("Debug.txt"));
    QCOMPARE(form.SaveDialog2.filter, QString("*.txt|*.txt"));
    QCOMPARE(form.SaveDialog3.defaultExt, QString(".bin"));
    QCOMPARE(form.SaveDialog3.fileName, QString("blabla.bin"));
  }

  void firstStartOpensLargeWithTheInitialStates() {
    QTemporaryDir dir;
    // A file that does not exist yet, so RestoreKept finds no values and falls back to the
    // defaults.
    QSettings none(dir.filePath("none.ini"), QSettings::IniFormat);
    TForm1 form;
    form.RestoreKept(none);
    const QRect available = form.screen()->availableGeometry();
    QCOMPARE(form.size(), FirstWindowSize(available));
    // A 1920x1040 area gives 1150x800, and a 1024x700 area is expected to be used whole.
    QCOMPARE(FirstWindowSize(QRect(0, 0, 1920, 1040)), QSize(1150, 800));
    QCOMPARE(FirstWindowSize(QRect(0, 0, 1024, 700)), QSize(1024, 700));
    QCOMPARE(form.LabeledEdit1->text(), QString("1"));
    QCOMPARE(form.RadioGroup2->itemIndex(), 0);
    QVERIFY(form.Edit3->isHidden() && form.Edit3->text() == "1");
    QVERIFY(!form.isMaximized() && !form.BitBtn2->isEnabled());
    QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet1);

    // At that size the whole "Estado" page shows, with no scrolling.
    form.resize(1150, 800);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* area = form.findChild<QScrollArea*>("centralArea");
    // QTRY because the layout may still settle after the window is exposed.
    QTRY_VERIFY(area->widget()->height() <= area->viewport()->height());
    QVERIFY2(area->widget()->width() <= area->viewport()->width(),
             qPrintable(QString("page %1 wide, view %2").arg(area->widget()->width()).arg(area->viewport()->width())));
    QVERIFY(!area->horizontalScrollBar()->isVisible() && !area->verticalScrollBar()->isVisible());

    // The user's config folder, never beside the program or in the working folder
    // (the tests run with HOME and XDG_CONFIG_HOME of their own).
#ifdef Q_OS_WIN
    // On Windows, the user's roaming application data, as the read-me says.
    QCOMPARE(UserSettings()->fileName(), QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA")) + "/Dalvesca/Qirel.ini");
#else
    QCOMPARE(UserSettings()->fileName(), QDir::homePath() + "/.config/Dalvesca/Qirel.ini");
#endif
  }

  void windowAndPortAreKeptBetweenRuns() {
    QTemporaryDir dir;
    QSettings settings(dir.filePath("kept.ini"), QSettings::IniFormat);
    {
      TForm1 form;
      form.setGeometry(QRect(40, 30, 700, 500));
      form.LabeledEdit1->setText("7");
      form.RadioGroup2->setItemIndex(1);
      // The handler is called by hand so the form reacts as it would to a click. The restored form
      // then expects Edit3 to be shown.
      form.RadioGroup2Click();
      form.Edit3->setText("258");
      form.Keep(settings);
    }
    {
      TForm1 form;
      form.RestoreKept(settings);
      QCOMPARE(form.geometry(), QRect(40, 30, 700, 500));
      QCOMPARE(form.LabeledEdit1->text(), QString("7"));
      QCOMPARE(form.RadioGroup2->itemIndex(), 1);
      QVERIFY(!form.Edit3->isHidden() && form.Edit3->text() == "258");
      // Maximised is kept together with the normal geometry, and the next run checks both.
      form.showMaximized();
      form.Keep(settings);
    }
    {
      TForm1 form;
      form.RestoreKept(settings);
      QVERIFY(form.windowState() & Qt::WindowMaximized);
      form.show();
      QVERIFY(form.isMaximized());
      QCOMPARE(form.normalGeometry().size(), QSize(700, 500));
    }
    // A screen that is gone: the size stays, the place does not; values the
    // window could not show are left out.
    settings.setValue("window/geometry", QRect(50000, 40000, 640, 480));
    settings.setValue("window/maximised", false);
    // A port number with letters, mode 2 and a 40-digit station are each expected to be dropped,
    // leaving the defaults "1", 0 and "1".
    settings.setValue("link/port", "12a");
    settings.setValue("link/mode", 2);
    settings.setValue("link/station", QString(40, QChar('9')));
    settings.sync();
    TForm1 form;
    form.RestoreKept(settings);
    QCOMPARE(form.size(), QSize(640, 480));
    // Only the position is moved back onto the screen. The 640x480 size is kept.
    QVERIFY(form.screen()->availableGeometry().contains(form.geometry().topLeft()));
    QCOMPARE(form.LabeledEdit1->text(), QString("1"));
    QCOMPARE(form.RadioGroup2->itemIndex(), 0);
    QVERIFY(form.Edit3->isHidden() && form.Edit3->text() == "1");
    // Port 0 is no more a port here than on the command line.
    settings.setValue("link/port", "0");
    settings.sync();
    TForm1 zero;
    zero.RestoreKept(settings);
    QCOMPARE(zero.LabeledEdit1->text(), QString("1"));
  }

  // PageControl2 starts hidden and is expected to appear on a timer tick within 2 s of showing.
  void dispatcherTickShowsTheSubPages() {
    TForm1 form;
    form.show();
    QVERIFY(form.PageControl2->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(!form.PageControl2->isHidden(), 2000);
    QVERIFY(form.ComboBox10->isHidden());
    QVERIFY(!form.CheckBox44->isHidden());
    QCOMPARE(form.pulsoLabels[7]->text(), QString("Pulsos"));
  }

  void styleMissingStillOpens() {
    DialogScript dialogs;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // A style path that does not exist returns false and raises exactly one error dialog, yet the
    // window still opens.
    QVERIFY(!ApplyStyle(*app, ":/style/NoSuchStyle.qss"));
    QCOMPARE(dialogs->errors.size(), 1);
    TForm1 form;
    form.show();
    QVERIFY(form.isVisible());
    // Reapplies the real style so the slots that follow run with it.
    QVERIFY(ApplyStyle(*app, kAuricStyle));
    QVERIFY(app->styleSheet().contains("QPushButton"));
  }

  void coloredPanelShowsItsColourThroughTheStyle() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    QVERIFY(ApplyStyle(*app, kAuricStyle));
    TForm1 form;
    form.resize(1100, 750);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.Panel5->setColor(clGreen);
    const QImage image = form.Panel5->grab().toImage();
    // The pixel is taken 3 px from the left edge at mid-height, where the panel's own colour
    // should show through the style.
    const QColor centre = image.pixelColor(3, image.height() / 2);
    QCOMPARE(centre, ToQColor(clGreen));
  }

  void handlerExceptionsAreShownAndTheProgramGoesOn() {
    DialogScript dialogs;
    TForm1 form;
    form.Guarded([] { StrToInt("abc"); });
    form.Guarded([] { throw 42; });
    // An exception that is not a conversion error is still shown, with empty text.
    QCOMPARE(dialogs->errors, QStringList({"'abc' is not a valid integer value", ""}));
  }

  // StrToInt accepts a leading blank, a sign and leading zeros across the full int range, and
  // rejects trailing blanks, hex, decimals and values out of range.
  void strToIntFollowsTheToolkit() {
    const std::pair<const char*, int> good[] = {{"12", 12},       {" 12", 12},
                                                {"-5", -5},       {"+7", 7},
                                                {"0012", 12},     {"2147483647", 2147483647},
                                                {"-2147483648", -2147483647 - 1}};
    for (const auto& [text, value] : good) QCOMPARE(StrToInt(text), value);
    for (const char* text : {"", "abc", "1.5", "99999999999", "2147483648", "12 ", "-", "0x10"}) {
      try {
        StrToInt(text);
        // Reached only if StrToInt did not throw.
        QFAIL(text);
      } catch (const EConvertError& error) {
        QCOMPARE(error.text(), QString("'%1' is not a valid integer value").arg(text));
      }
    }
  }
};

// QTEST_MAIN creates the QApplication that the qobject_cast calls above rely on.
QTEST_MAIN(StartupTest)
#include "startup_test.moc"
