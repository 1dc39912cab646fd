#pragma once

#include <QSettings>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "LoadRules.h"
#include "TDialogs.h"

class QGridLayout;
class QLabel;
class QPlainTextEdit;

// The loading window's boxes and dialogs; tests put a recorder in its place.
class TLoadDialogs : public TDialogs {
public:
    // A modal question with Yes and No: true for Yes.
    virtual bool Ask(QWidget* parent, const QString& caption, const QString& question);
};

// The loading window's settings in an INI file of their own; the password is never handed here.
class TQtLoadSettings : public TLoadSettings {
public:
    // ~/.config/Quenlo/quenlo-load.conf, or its place under $XDG_CONFIG_HOME.
    static QString DefaultFile();

    explicit TQtLoadSettings(const QString& file = DefaultFile());

    std::optional<std::string> Read(std::string_view key) override;
    void Write(std::string_view key, const std::string& value) override;

private:
    QSettings FSettings;
};

// "Загрузка RUSMARC в MySQL": the controls TLoadRules lists, in its Tab order, with its texts and
// mnemonics, drawn with Qt. The runs go on the runner's own thread; its reports come back to this
// window's thread through Post, so the window answers throughout.
class TLoadWindow : public QWidget, private TLoadView {
    Q_OBJECT
public:
    using TPost = std::function<void(std::function<void()> report)>;
    using TMakeRunner = std::function<std::unique_ptr<TLoadRunner>(TPost post)>;

    TLoadWindow(const TMakeRunner& makeRunner, std::unique_ptr<TLoadSettings> settings,
                QWidget* parent = nullptr);
    // Ends a run under way, rolled back, before the rules it reports to go.
    ~TLoadWindow() override;
    TLoadWindow(const TLoadWindow&) = delete;
    TLoadWindow& operator=(const TLoadWindow&) = delete;

    QWidget* Control(TLoadControl control) const { return FControls.at(control); }
    // The label before a field; null for a control that is its own label or has none.
    QLabel* Label(TLoadControl control) const;
    QLabel* ProgressLine() const { return FProgressLine; }
    QLabel* OutcomeLine() const { return FOutcomeLine; }
    QPlainTextEdit* ReportList() const { return FReport; }

    // Boxes and dialogs go here; the window does not own it. Null puts the real ones back.
    void SetDialogs(TLoadDialogs* dialogs);
    TLoadRules& Rules() { return FRules; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    QWidget* MakeControl(TLoadControl control);
    QGridLayout* ExportGroup();
    QGridLayout* ServerGroup();
    QGridLayout* TableGroup();

    std::string Text(TLoadControl control) override;
    void SetText(TLoadControl control, const std::string& text) override;
    bool Checked(TLoadControl control) override;
    void SetChecked(TLoadControl control, bool checked) override;
    void SetEnabled(TLoadControl control, bool enabled) override;
    void Focus(TLoadControl control) override;
    void ShowProgress(const std::string& text) override;
    void ShowOutcome(const std::string& text) override;
    void ClearReport() override;
    void AddReport(const std::string& line) override;
    void ShowBox(TLoadBoxIcon icon, std::string_view text) override;
    bool Ask(std::string_view question) override;
    std::optional<std::string> ChooseFile(const TLoadDialog& dialog,
                                          const std::string& folder) override;
    void CloseLater() override;

    std::map<TLoadControl, QWidget*> FControls;
    std::map<TLoadControl, QLabel*> FLabels;
    QLabel* FProgressLine = nullptr;
    QLabel* FOutcomeLine = nullptr;
    QPlainTextEdit* FReport = nullptr;
    TLoadDialogs FRealDialogs;
    TLoadDialogs* FDialogs = &FRealDialogs;
    std::unique_ptr<TLoadSettings> FSettings;
    std::unique_ptr<TLoadRunner> FRunner;
    TLoadRules FRules;
};
