// The camera window's form on a host widget with the window's two slots: every
// size, margin, spacing, spacer, font, object name, text and connection.
#include "VistrelClass.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QTranslator>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Q_OBJECT, together with the moc file included at the end of this file, registers the two slots.
// The counters record how often the form's buttons reach each one.
class FormHost : public QWidget
{
    Q_OBJECT

public:
    int plays = 0;
    int stops = 0;

protected slots:
    void onPlay() { ++plays; }
    void onStop() { ++stops; }
};

namespace {

// Records what the form asks to translate and answers with the source text.
class RecordingTranslator : public QTranslator
{
public:
    // Records each request as context|source|disambiguation, writing <null> for a null
    // disambiguation. The empty QString it returns leaves the source text in place.
    QString translate(const char* context, const char* source, const char* disambiguation, int) const override
    {
        asked.push_back(std::string(context) + "|" + source + "|" + (disambiguation ? disambiguation : "<null>"));
        return QString();
    }
    bool isEmpty() const override { return false; }

    // Mutable because translate is a const override.
    mutable std::vector<std::string> asked;
};

class VistrelForm : public ::testing::Test {
 protected:
  // Every TEST_F sees the host after setupUi has run on it once.
  void SetUp() override { form_.setupUi(&host_); }

  // The grid cell of an item of the layout: row, column, row span, column span.
  std::vector<int> cell(QLayoutItem* item) const {
    // An item that is not in the grid gives an index of -1, which leaves all four values at -1.
    const int index = form_.gridLayout->indexOf(item);
    int row = -1, column = -1, rows = -1, columns = -1;
    if (index >= 0) form_.gridLayout->getItemPosition(index, &row, &column, &rows, &columns);
    return {row, column, rows, columns};
  }

  FormHost host_;
  VistrelClass form_;
};

TEST_F(VistrelForm, NamesTheWindowAndSizesIt) {
  EXPECT_EQ(host_.objectName(), "VistrelClass");
  // The form's own size: 1024 x 520.
  EXPECT_EQ(host_.size(), QSize(1024, 520));
  EXPECT_EQ(host_.windowTitle(), "Vistrel");
}

// setupUi keeps an object name the host already has, instead of writing VistrelClass over it.
TEST(VistrelFormName, AWindowNameSetBeforeStays) {
  FormHost host;
  host.setObjectName("cameraWindow");
  VistrelClass form;
  form.setupUi(&host);
  EXPECT_EQ(host.objectName(), "cameraWindow");
}

TEST_F(VistrelForm, TheGridHasItsSpacingMarginsAndFourItems) {
  ASSERT_EQ(host_.layout(), form_.gridLayout);
  EXPECT_EQ(form_.gridLayout->objectName(), "gridLayout");
  EXPECT_EQ(form_.gridLayout->horizontalSpacing(), 6);
  EXPECT_EQ(form_.gridLayout->verticalSpacing(), 6);
  EXPECT_EQ(form_.gridLayout->contentsMargins(), QMargins(11, 11, 11, 11));
  // The four items are two spacers and two buttons, on a grid of 3 rows by 2 columns.
  EXPECT_EQ(form_.gridLayout->count(), 4);
  EXPECT_EQ(form_.gridLayout->rowCount(), 3);
  EXPECT_EQ(form_.gridLayout->columnCount(), 2);
}

TEST_F(VistrelForm, SpacersHaveTheirSizesPoliciesAndCells) {
  struct Case {
    QSpacerItem* spacer;
    QSize size;
    QSizePolicy::Policy horizontal, vertical;
    std::vector<int> cell;
  };
  // The horizontal spacer sits left of Start in row 0. The vertical spacer sits under Stop in
  // column 1, row 2.
  const Case cases[] = {
      {form_.horizontalSpacer, {40, 20}, QSizePolicy::Expanding, QSizePolicy::Minimum, {0, 0, 1, 1}},
      {form_.verticalSpacer, {20, 40}, QSizePolicy::Minimum, QSizePolicy::Expanding, {2, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.spacer, nullptr);
    EXPECT_EQ(c.spacer->sizeHint(), c.size);
    EXPECT_EQ(c.spacer->sizePolicy().horizontalPolicy(), c.horizontal);
    EXPECT_EQ(c.spacer->sizePolicy().verticalPolicy(), c.vertical);
    EXPECT_EQ(cell(c.spacer), c.cell);
    EXPECT_EQ(c.spacer->alignment(), Qt::Alignment());
  }
}

TEST_F(VistrelForm, ButtonsHaveTheirNamesSizesFontTextsAndCells) {
  struct Case {
    QPushButton* button;
    const char* name;
    const char* text;
    std::vector<int> cell;
  };
  const Case cases[] = {
      {form_.pushButton, "pushButton", "Start", {0, 1, 1, 1}},
      {form_.pushButton_2, "pushButton_2", "Stop", {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.button, nullptr);
    EXPECT_EQ(c.button->parent(), &host_);
    EXPECT_EQ(c.button->objectName(), c.name);
    EXPECT_EQ(c.button->text(), c.text);
    EXPECT_EQ(c.button->minimumSize(), QSize(300, 100));
    EXPECT_EQ(c.button->font().pointSize(), 30);
    // Only the point size is set, so the family must stay the application default.
    EXPECT_EQ(c.button->font().family(), QFont().family());
    QWidgetItem* item = nullptr;
    // Finds the layout item that wraps the button, so its grid cell and alignment can be checked.
    for (int i = 0; i < form_.gridLayout->count(); ++i)
      if (form_.gridLayout->itemAt(i)->widget() == c.button) item = static_cast<QWidgetItem*>(form_.gridLayout->itemAt(i));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(cell(item), c.cell);
    EXPECT_EQ(item->alignment(), Qt::Alignment());
  }
}

TEST_F(VistrelForm, TheExitActionBelongsToTheWindowButIsShownNowhere) {
  ASSERT_NE(form_.actionExit, nullptr);
  EXPECT_EQ(form_.actionExit->parent(), &host_);
  EXPECT_EQ(form_.actionExit->objectName(), "actionExit");
  EXPECT_EQ(form_.actionExit->text(), "E&xit");
  // With no widget showing it and no action on the host, Exit is only a child object of the host.
  EXPECT_TRUE(form_.actionExit->associatedWidgets().isEmpty());
  EXPECT_TRUE(host_.actions().isEmpty());
}

// Each click must reach only its own slot, once. Triggering Exit hides the shown host and calls
// neither slot.
TEST_F(VistrelForm, StartAndStopReachTheirSlotsOnceAndExitClosesTheWindow) {
  form_.pushButton->click();
  EXPECT_EQ(host_.plays, 1);
  EXPECT_EQ(host_.stops, 0);
  form_.pushButton_2->click();
  EXPECT_EQ(host_.plays, 1);
  EXPECT_EQ(host_.stops, 1);

  host_.show();
  ASSERT_TRUE(host_.isVisible());
  form_.actionExit->trigger();
  EXPECT_FALSE(host_.isVisible());
  EXPECT_EQ(host_.plays, 1);
  EXPECT_EQ(host_.stops, 1);
}

TEST(VistrelFormTexts, EachTextIsTranslatedInTheFormsContextWithoutDisambiguation) {
  RecordingTranslator translator;
  ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
  {
    FormHost host;
    VistrelClass form;
    form.setupUi(&host);
  }
  QCoreApplication::removeTranslator(&translator);
  std::vector<std::string> forms;
  for (const auto& a : translator.asked)
    if (a.rfind("VistrelClass|", 0) == 0) forms.push_back(a);
  const std::vector<std::string> want = {
      "VistrelClass|Vistrel|<null>",
      "VistrelClass|E&xit|<null>",
      "VistrelClass|Start|<null>",
      "VistrelClass|Stop|<null>",
  };
  // The order is the title, then Exit, Start and Stop.
  EXPECT_EQ(forms, want);
}

}  // namespace

#include "vistrel_form_test.moc"
