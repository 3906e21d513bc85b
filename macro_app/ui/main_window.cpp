#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app_session.h"
#include "core/hotkeys.h"
#include "core/player.h"
#include "core/recorder.h"
#include "core/scheduler.h"
#include "core/settings.h"
#include "core/storage.h"
#include "core/util.h"
#include "core/version.h"
#include "jobs_pane.h"
#include "macro_list_pane.h"
#include "message_bar.h"
#include "overlay.h"
#include "pane_util.h"
#include "settings_pane.h"
#include "step_form_pane.h"
#include "step_table_pane.h"

MainWindow::MainWindow(AppSession& session_, QWidget* parent)
    : QMainWindow(parent), session(session_) {
    setMinimumSize(1040, 620);
    setWindowTitle(QStringLiteral("Vadezaru — автоматизация действий удаленщика"));
    resize(1100, 700);
    setStatusBar(named(new MessageBar, "status_bar"));

    overlay = named(new Overlay, "overlay");

    _build_ui();
    _bind();
    _init_tray();

    _jobs_refresh_timer = named(new QTimer(this), "jobs_refresh_timer");
    _jobs_refresh_timer->setInterval(10'000);
    connect(_jobs_refresh_timer, &QTimer::timeout, this, &MainWindow::_refresh_jobs_table_runtime);
    _jobs_refresh_timer->start();

    _reload_macro_list();
    if (!session.storage.macros.isEmpty()) _select_macro(session.storage.macros.first().id);
    _fit_default_width();

    _refresh_hotkey_ui();
    _update_controls();
    _update_hint_text();
    _update_properties_tab_state();

    auto* credit = named(new QLabel(QStringLiteral("Vadezaru " VZ_VERSION_TEXT)), "credit_label");
    credit->setStyleSheet(QStringLiteral("color: #666; padding-right: 8px;"));
    statusBar()->addPermanentWidget(credit);
    statusBar()->setSizeGripEnabled(false);

    // Without global input the window still edits, plays through nothing and schedules; the user
    // is told once why hotkeys and recording do not work.
    if (!session.input_problem().isEmpty())
        statusBar()->showMessage(
            QStringLiteral("Глобальные горячие клавиши и запись недоступны: %1")
                .arg(session.input_problem()));
    _tell_about_wayland();
    _report_storage_problem();
}

MainWindow::~MainWindow() {
    // The session outlives the window: nothing of it reaches the window any more.
    disconnect(&session, nullptr, this, nullptr);
    // Nor is the listener there for the focus changes that the widgets' going makes.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    delete overlay;
}

void MainWindow::_build_ui() {
    auto* toolbar = new QToolBar(QStringLiteral("Основные"), this);
    toolbar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, toolbar);

    btn_record = named(new QPushButton(QStringLiteral("● Запись")), "btn_record");
    btn_stop = named(new QPushButton(QStringLiteral("■ Стоп")), "btn_stop");
    btn_play = named(new QPushButton(QStringLiteral("▶ Воспроизвести")), "btn_play");
    btn_pause = named(new QPushButton, "btn_pause");
    set_pause_text(btn_pause, QStringLiteral("Пауза/Продолжить"));
    spin_loops = named(new QSpinBox, "spin_loops");
    spin_loops->setRange(1, 9999);
    spin_loops->setValue(1);
    spin_speed = named(new QDoubleSpinBox, "spin_speed");
    spin_speed->setRange(0.2, 5.0);
    spin_speed->setSingleStep(0.1);
    spin_speed->setValue(1.0);
    spin_between = named(new QSpinBox, "spin_between");
    spin_between->setRange(0, 3'600'000);
    spin_between->setValue(0);

    toolbar->addWidget(btn_record);
    toolbar->addWidget(btn_stop);
    toolbar->addSeparator();
    toolbar->addWidget(btn_play);
    toolbar->addWidget(btn_pause);
    // The buttons show their hotkeys, which can be long key names («Key.scroll_lock»): they get
    // the first row, and the playback options, undo and redo the second.
    addToolBarBreak(Qt::TopToolBarArea);
    auto* options_bar = new QToolBar(QStringLiteral("Параметры воспроизведения"), this);
    options_bar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, options_bar);
    options_bar->addWidget(new QLabel(QStringLiteral("Повторы:")));
    options_bar->addWidget(spin_loops);
    options_bar->addSeparator();
    options_bar->addWidget(new QLabel(QStringLiteral("Скорость:")));
    options_bar->addWidget(spin_speed);
    options_bar->addSeparator();
    options_bar->addWidget(new QLabel(QStringLiteral("Пауза между повторами (мс):")));
    options_bar->addWidget(spin_between);
    auto* edit_bar = new QToolBar(QStringLiteral("Правка"), this);
    edit_bar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, edit_bar);
    _build_undo(edit_bar);

    auto* central = new QWidget;
    auto* central_layout = new QVBoxLayout(central);
    central_layout->setContentsMargins(10, 10, 10, 10);
    central_layout->setSpacing(0);
    setCentralWidget(central);

    split = named(new QSplitter(Qt::Horizontal), "split");
    split->setChildrenCollapsible(false);
    split->setHandleWidth(8);
    central_layout->addWidget(split, 1);

    _macro_pane = new MacroListPane;
    split->addWidget(_macro_pane);

    _steps_pane = new StepTablePane([this]() -> const QList<Step>* {
        const Macro* macro = _current_macro();
        return macro ? &macro->steps : nullptr;
    });
    split->addWidget(_steps_pane);
    // On the selected rows, or the whole macro: in both panes' context menus.
    _simplify_action = named(new QAction(QStringLiteral("Упростить движения мыши…"), this),
                             "action_simplify_moves");
    _steps_pane->add_menu_action(_simplify_action);
    _macro_pane->add_menu_action(_simplify_action);

    auto* right = new QWidget;
    right->setMinimumWidth(440);
    pane_column(right, 8)->addWidget(tabs = named(new QTabWidget, "tabs"));
    tabs->setMinimumWidth(440);
    split->addWidget(right);

    _step_form = new StepFormPane;
    _jobs_pane = new JobsPane;
    _settings_pane = new SettingsPane(session.storage.settings);
    _tab_props_idx = tabs->addTab(_step_form, QStringLiteral("Свойства шага"));
    _tab_sched_idx = tabs->addTab(_jobs_pane, QStringLiteral("Планировщик"));
    tabs->addTab(_settings_pane, QStringLiteral("Настройки"));

    // The minimum widths above are those of the design; where the contents with their margins
    // need more (a longer caption, another font), the contents win, so that nothing is cut.
    tabs->setMinimumWidth(std::max(tabs->minimumWidth(), tabs->minimumSizeHint().width()));
    for (int i = 0; i < split->count(); ++i) {
        QWidget* pane = split->widget(i);
        pane->setMinimumWidth(std::max(pane->minimumWidth(), pane->minimumSizeHint().width()));
    }

    split->setSizes({280, 520, 440});
    // Nor can the window be made so small that the splitter must cut into a pane.
    setMinimumWidth(std::max(minimumWidth(), minimumSizeHint().width()));
}

// At the design's width the jobs' tab is narrower than the columns its jobs need: the window
// starts wider by what they lack, where the screen has room, and the splitter gives that width to
// the tab. Minimum size hints are known before anything is laid out, so the tab's need is read
// from them with the table held at its fitted width for a moment.
void MainWindow::_fit_default_width() {
    // The style's fonts and margins, as the window will be shown with them (Windows gives the
    // header and the cells fonts of their own when they are polished).
    ensurePolished();
    const int extra = _jobs_pane->measure_at_fitted_width(
        [this] { return std::max(0, tabs->minimumSizeHint().width() - tabs->minimumWidth()); });
    if (extra == 0) return;

    int target = width() + extra;
    // A screen narrower than the design's width is beyond the design anyway.
    if (const QScreen* screen = this->screen()) {
        const int room = screen->availableGeometry().width();
        if (room >= width()) target = std::min(target, room);
    }
    // The outer panes at their least, the tab with what it lacks, the step table the rest.
    const QMargins margins = centralWidget()->layout()->contentsMargins();
    QList<int> sizes;
    for (int i = 0; i < split->count(); ++i) sizes << split->widget(i)->minimumWidth();
    sizes[2] += target - width();
    const int panes =
        target - margins.left() - margins.right() - split->handleWidth() * (split->count() - 1);
    sizes[1] = std::max(sizes[1], panes - sizes[0] - sizes[2]);
    resize(target, height());
    split->setSizes(sizes);
}

// Every connection of the window, in one place.
void MainWindow::_bind() {
    // A key pressed into a hotkey field goes into the field, not to the action it is bound to.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { session.hotkeys->hold(is_hotkey_field(now)); });
    connect(session.hotkeys, &Hotkeys::record_pressed, this, &MainWindow::_hotkey_record);
    connect(session.hotkeys, &Hotkeys::stop_pressed, this, &MainWindow::_hotkey_stop);
    connect(session.hotkeys, &Hotkeys::pause_pressed, this, &MainWindow::_hotkey_pause);
    connect(session.hotkeys, &Hotkeys::play_pressed, this, &MainWindow::_hotkey_play);
    connect(session.hotkeys, &Hotkeys::macro_pressed, this, &MainWindow::_hotkey_macro);

    connect(session.recorder, &Recorder::recording_started, this, &MainWindow::_on_record_started);
    connect(session.recorder, &Recorder::recording_stopped, this, &MainWindow::_on_record_stopped);
    connect(session.recorder, &Recorder::step_recorded, this, &MainWindow::_on_step_recorded);
    connect(session.recorder, &Recorder::status, this,
            [this](const QString& text) { statusBar()->showMessage(text); });

    connect(session.player, &Player::started, this, &MainWindow::_on_play_started);
    connect(session.player, &Player::progress, this, &MainWindow::_on_play_progress);
    connect(session.player, &Player::finished, this, &MainWindow::_on_play_finished);
    connect(session.player, &Player::window_wait, this, &MainWindow::_on_play_window_wait);

    connect(session.scheduler, &Scheduler::due, this, &MainWindow::_on_job_due);

    connect(&session, &AppSession::macros_changed, this, &MainWindow::_on_macros_changed);
    connect(&session, &AppSession::steps_changing, this, &MainWindow::_on_steps_changing);
    connect(&session, &AppSession::steps_changed, this, &MainWindow::_on_steps_changed);
    connect(&session, &AppSession::jobs_changed, this, &MainWindow::_on_jobs_changed);
    connect(&session, &AppSession::history_changed, this, &MainWindow::_update_undo_buttons);
    connect(&session, &AppSession::save_failed, this, &MainWindow::_on_save_failed);
    connect(&session, &AppSession::save_state_changed, this, [this] {
        if (session.recorder->is_recording()) _show_recording_overlay();
    });
    connect(&session, &AppSession::play_requested, this, &MainWindow::_play_leaving_window);
    connect(&session, &AppSession::quit_requested, this, &MainWindow::_tray_exit);

    connect(btn_record, &QPushButton::clicked, this, &MainWindow::_start_record_new);
    connect(btn_stop, &QPushButton::clicked, this, &MainWindow::_stop_everything);
    connect(btn_play, &QPushButton::clicked, this, &MainWindow::_play_selected_or_from_step);
    connect(btn_pause, &QPushButton::clicked, this, &MainWindow::_pause_toggle_only);

    connect(_macro_pane, &MacroListPane::macro_selected, this, &MainWindow::_select_macro);
    connect(_macro_pane, &MacroListPane::new_requested, this, &MainWindow::_new_macro);
    connect(_macro_pane, &MacroListPane::rename_requested, this, &MainWindow::_rename_macro);
    connect(_macro_pane, &MacroListPane::duplicate_requested, this, &MainWindow::_duplicate_macro);
    connect(_macro_pane, &MacroListPane::hotkey_requested, this, &MainWindow::_edit_macro_hotkey);
    connect(_macro_pane, &MacroListPane::delete_requested, this, &MainWindow::_delete_macro);
    connect(_macro_pane, &MacroListPane::import_requested, this, &MainWindow::_import_macro);
    connect(_macro_pane, &MacroListPane::export_requested, this, &MainWindow::_export_macro);

    connect(_steps_pane, &StepTablePane::current_step_changed, this, &MainWindow::_on_current_step);
    connect(_steps_pane, &StepTablePane::add_requested, this, &MainWindow::_add_step_with_type);
    connect(_steps_pane, &StepTablePane::text_requested, this, &MainWindow::_insert_text_steps);
    connect(_steps_pane, &StepTablePane::move_requested, this, &MainWindow::_move_step);
    connect(_steps_pane, &StepTablePane::delete_requested, this, &MainWindow::_delete_step);
    // The context menu's commands on the selected rows.
    connect(_steps_pane, &StepTablePane::enable_requested, this,
            &MainWindow::_set_selected_enabled);
    using Command = std::pair<void (StepTablePane::*)(), void (MainWindow::*)()>;
    for (const auto& [asked, handler] : {
             Command{&StepTablePane::delay_requested, &MainWindow::_set_selected_delay},
             Command{&StepTablePane::multiply_requested, &MainWindow::_multiply_selected_delays},
             Command{&StepTablePane::copy_requested, &MainWindow::_copy_selected_steps},
             Command{&StepTablePane::cut_requested, &MainWindow::_cut_selected_steps},
             Command{&StepTablePane::paste_requested, &MainWindow::_paste_steps},
             Command{&StepTablePane::duplicate_requested, &MainWindow::_duplicate_selected_steps},
         })
        connect(_steps_pane, asked, this, handler);
    connect(_simplify_action, &QAction::triggered, this, &MainWindow::_simplify_mouse_moves);

    connect(_step_form, &StepFormPane::step_edited, this, &MainWindow::_apply_form_edit);
    connect(_step_form, &StepFormPane::message, statusBar(), &QStatusBar::showMessage);
    connect(_step_form, &StepFormPane::capture_requested, this, &MainWindow::_capture_pos);

    connect(_jobs_pane, &JobsPane::add_requested, this, &MainWindow::_job_add);
    connect(_jobs_pane, &JobsPane::edit_requested, this, &MainWindow::_job_edit);
    connect(_jobs_pane, &JobsPane::delete_requested, this, &MainWindow::_job_del);
    connect(_jobs_pane, &JobsPane::toggle_requested, this, &MainWindow::_toggle_job);

    connect(_settings_pane, &SettingsPane::save_requested, this, &MainWindow::_save_settings);
}

void MainWindow::_update_controls() {
    const bool recording = session.recorder->is_recording();
    const bool playing = session.player->is_running();
    btn_pause->setEnabled(playing);
    btn_play->setEnabled(!recording && !playing);
    btn_record->setEnabled(!recording && !playing);
    btn_stop->setEnabled(true);
    // The icon in the notification area tells what the program does while the window is hidden.
    if (_tray) {
        const QString state = recording                     ? QStringLiteral("запись")
                              : session.player->is_paused() ? QStringLiteral("пауза")
                              : playing ? QStringLiteral("воспроизведение")
                                        : QStringLiteral("ожидание");
        _tray->setToolTip(QStringLiteral("Vadezaru — ") + state);
    }
    if (session.storage.macros.size() <= 1)
        _macro_pane->allow_delete(false, QStringLiteral("Нельзя удалить последний сценарий."));
    else if (recording || playing)
        _macro_pane->allow_delete(
            false, QStringLiteral("Нельзя удалять сценарии во время записи или воспроизведения."));
    else
        _macro_pane->allow_delete(true, QStringLiteral("Удалить выбранный сценарий."));
    _update_undo_buttons();
}

void MainWindow::_update_hint_text() {
    statusBar()->showMessage(
        QStringLiteral("Готово. %1 — запись, %2 — стоп, %3 — пауза, %4 — воспроизвести.")
            .arg(_shown_hotkey(settings::hotkey_record), _shown_hotkey(settings::hotkey_stop),
                 _shown_hotkey(settings::hotkey_pause), _shown_hotkey(settings::hotkey_play)));
}

void MainWindow::_refresh_hotkey_ui() {
    btn_record->setText(
        QStringLiteral("● Запись (%1)").arg(_shown_hotkey(settings::hotkey_record)));
    btn_stop->setText(QStringLiteral("■ Стоп (%1)").arg(_shown_hotkey(settings::hotkey_stop)));
    set_pause_text(
        btn_pause,
        QStringLiteral("Пауза/Продолжить (%1)").arg(_shown_hotkey(settings::hotkey_pause)));
    btn_play->setText(
        QStringLiteral("▶ Воспроизвести (%1)").arg(_shown_hotkey(settings::hotkey_play)));
}

QList<std::pair<QString, QString>> MainWindow::_hotkey_bindings_from_settings() const {
    return hotkey_bindings_from_settings(session.storage.settings);
}

QSet<QString> MainWindow::_compute_ignore_keys() const {
    return compute_ignore_keys(session.storage.settings);
}

bool MainWindow::_save_state() {
    return session.save();
}

void MainWindow::_on_save_failed(const QString& error) {
    // One line: the store's message is written for a box.
    statusBar()->showMessage(
        QStringLiteral("Не удалось сохранить данные: %1").arg(error.simplified()));
}

bool MainWindow::event(QEvent* event) {
    // A menu sends an empty status tip for every item it goes over and when it closes; shown, it
    // would blank the status bar. Nothing here has a tip of its own, so the message stays.
    if (event->type() == QEvent::StatusTip && static_cast<QStatusTipEvent*>(event)->tip().isEmpty())
        return true;
    return QMainWindow::event(event);
}
