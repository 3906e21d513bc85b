#include "main_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "core/hotkeys.h"
#include "core/player.h"
#include "core/recorder.h"
#include "core/scheduler.h"
#include "core/settings.h"
#include "core/storage.h"
#include "core/util.h"
#include "core/version.h"
#include "overlay.h"
#include "platform/input.h"

MainWindow::MainWindow(AppStorage& storage_, platform::InputBackend& backend_, Clock& clock_,
                       QWidget* parent)
    : QMainWindow(parent), storage(storage_), backend(backend_), clock(clock_) {
    setMinimumSize(1040, 620);
    setWindowTitle(QStringLiteral("Vadezaru — автоматизация действий удаленщика"));
    resize(1100, 700);

    player = new Player(backend, clock, this);
    recorder = new Recorder(
        backend, clock, [this](const Id& id) { return storage.find_macro(id); },
        _compute_ignore_keys(), this);
    hotkeys = new Hotkeys(backend, _hotkey_bindings_from_settings(), this);
    scheduler = new Scheduler(storage, clock, this);
    overlay = new Overlay;

    _force_quit = false;
    _restore_window_after_play = true;
    _tab_props_idx = 0;
    _tab_sched_idx = 1;
    _tab_settings_idx = 2;

    _build_ui();
    _bind();
    _init_tray();

    _jobs_refresh_timer = new QTimer(this);
    _jobs_refresh_timer->setInterval(10'000);
    connect(_jobs_refresh_timer, &QTimer::timeout, this, &MainWindow::_refresh_jobs_table_runtime);
    _jobs_refresh_timer->start();

    // Without global input the window still edits, plays through nothing and schedules; the user
    // is told once why hotkeys and recording do not work.
    QString input_problem = QString::fromStdString(backend.unavailable_reason());
    if (!hotkeys->start() && input_problem.isEmpty()) input_problem = hotkeys->last_error();
    scheduler->start();

    _reload_macro_list();
    if (!storage.macros.isEmpty()) _select_macro(storage.macros.first().id);

    _refresh_hotkey_ui();
    _update_controls();
    _update_hint_text();
    _update_properties_tab_state();

    _credit_label = new QLabel(QStringLiteral("Vadezaru " VZ_VERSION_TEXT));
    _credit_label->setStyleSheet(QStringLiteral("color: #666; padding-right: 8px;"));
    statusBar()->addPermanentWidget(_credit_label);
    statusBar()->setSizeGripEnabled(false);

    if (!input_problem.isEmpty())
        statusBar()->showMessage(
            QStringLiteral("Глобальные горячие клавиши и запись недоступны: %1")
                .arg(input_problem));
    _report_storage_problem();
}

MainWindow::~MainWindow() {
    delete overlay;
}

void MainWindow::_build_ui() {
    auto* toolbar = new QToolBar(QStringLiteral("Основные"), this);
    toolbar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, toolbar);

    btn_record = new QPushButton(QStringLiteral("● Запись"));
    btn_stop = new QPushButton(QStringLiteral("■ Стоп"));
    btn_play = new QPushButton(QStringLiteral("▶ Воспроизвести"));
    btn_pause = new QPushButton(QStringLiteral("⏸ Пауза/Продолжить"));
    spin_loops = new QSpinBox;
    spin_loops->setRange(1, 9999);
    spin_loops->setValue(1);
    spin_speed = new QDoubleSpinBox;
    spin_speed->setRange(0.2, 5.0);
    spin_speed->setSingleStep(0.1);
    spin_speed->setValue(1.0);
    spin_between = new QSpinBox;
    spin_between->setRange(0, 3'600'000);
    spin_between->setValue(0);

    toolbar->addWidget(btn_record);
    toolbar->addWidget(btn_stop);
    toolbar->addSeparator();
    toolbar->addWidget(btn_play);
    toolbar->addWidget(btn_pause);
    toolbar->addSeparator();
    toolbar->addWidget(new QLabel(QStringLiteral("Повторы:")));
    toolbar->addWidget(spin_loops);
    toolbar->addSeparator();
    toolbar->addWidget(new QLabel(QStringLiteral("Скорость:")));
    toolbar->addWidget(spin_speed);
    toolbar->addSeparator();
    toolbar->addWidget(new QLabel(QStringLiteral("Пауза между повторами (мс):")));
    toolbar->addWidget(spin_between);

    auto* central = new QWidget;
    auto* central_layout = new QVBoxLayout(central);
    central_layout->setContentsMargins(10, 10, 10, 10);
    central_layout->setSpacing(0);
    setCentralWidget(central);

    split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    split->setHandleWidth(8);
    central_layout->addWidget(split, 1);

    const auto pane = [this](int min_width) {
        auto* widget = new QWidget;
        widget->setMinimumWidth(min_width);
        auto* layout = new QVBoxLayout(widget);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(6);
        split->addWidget(widget);
        return layout;
    };
    _build_macro_pane(pane(240));
    _build_steps_pane(pane(320));
    QVBoxLayout* right = pane(440);

    tabs = new QTabWidget;
    tabs->setMinimumWidth(440);
    right->addWidget(tabs);
    const auto page = [this](const QString& title, int* index) {
        auto* widget = new QWidget;
        auto* layout = new QVBoxLayout(widget);
        layout->setContentsMargins(6, 6, 6, 6);
        *index = tabs->addTab(widget, title);
        return layout;
    };
    _build_step_form_tab(page(QStringLiteral("Свойства шага"), &_tab_props_idx));
    _build_jobs_tab(page(QStringLiteral("Планировщик"), &_tab_sched_idx));
    _build_settings_tab(page(QStringLiteral("Настройки"), &_tab_settings_idx));

    split->setSizes({280, 520, 440});
}

// Every connection of the window, in one place.
void MainWindow::_bind() {
    connect(hotkeys, &Hotkeys::record_pressed, this, &MainWindow::_hotkey_record);
    connect(hotkeys, &Hotkeys::stop_pressed, this, &MainWindow::_hotkey_stop);
    connect(hotkeys, &Hotkeys::pause_pressed, this, &MainWindow::_hotkey_pause);
    connect(hotkeys, &Hotkeys::play_pressed, this, &MainWindow::_hotkey_play);

    connect(recorder, &Recorder::recording_started, this, &MainWindow::_on_record_started);
    connect(recorder, &Recorder::recording_stopped, this, &MainWindow::_on_record_stopped);
    connect(recorder, &Recorder::step_recorded, this, &MainWindow::_on_step_recorded);
    connect(recorder, &Recorder::status, this,
            [this](const QString& text) { statusBar()->showMessage(text); });

    connect(player, &Player::started, this, &MainWindow::_on_play_started);
    connect(player, &Player::progress, this, &MainWindow::_on_play_progress);
    connect(player, &Player::finished, this, &MainWindow::_on_play_finished);

    connect(scheduler, &Scheduler::due, this, &MainWindow::_on_job_due);

    connect(btn_record, &QPushButton::clicked, this, &MainWindow::_start_record_new);
    connect(btn_stop, &QPushButton::clicked, this, &MainWindow::_stop_everything);
    connect(btn_play, &QPushButton::clicked, this, &MainWindow::_play_selected_or_from_step);
    connect(btn_pause, &QPushButton::clicked, this, &MainWindow::_pause_toggle_only);

    connect(btn_new_macro, &QPushButton::clicked, this, &MainWindow::_new_macro);
    connect(btn_rename_macro, &QPushButton::clicked, this, &MainWindow::_rename_macro);
    connect(btn_delete_macro, &QPushButton::clicked, this, &MainWindow::_delete_macro);
    connect(btn_del_step, &QPushButton::clicked, this, &MainWindow::_delete_step);
    connect(btn_up, &QPushButton::clicked, this, [this] { _move_step(-1); });
    connect(btn_down, &QPushButton::clicked, this, [this] { _move_step(+1); });
    connect(btn_import, &QPushButton::clicked, this, &MainWindow::_import_macro);
    connect(btn_export, &QPushButton::clicked, this, &MainWindow::_export_macro);

    connect(macros_list, &QListWidget::itemSelectionChanged, this, &MainWindow::_on_macro_selected);
    // What itemSelectionChanged is to a QTableWidget.
    connect(steps_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::_on_step_selected);

    connect(combo_step_type, &QComboBox::currentIndexChanged, this,
            &MainWindow::_on_step_type_changed);
    connect(chk_step_enabled, &QCheckBox::toggled, this, &MainWindow::_apply_step_changes);
    connect(spin_delay, &QSpinBox::valueChanged, this, &MainWindow::_apply_step_changes);
    connect(spin_x, &QSpinBox::valueChanged, this, &MainWindow::_apply_step_changes);
    connect(spin_y, &QSpinBox::valueChanged, this, &MainWindow::_apply_step_changes);
    connect(combo_button, &QComboBox::currentTextChanged, this, &MainWindow::_apply_step_changes);
    connect(chk_double, &QCheckBox::toggled, this, &MainWindow::_apply_step_changes);
    connect(spin_dx, &QSpinBox::valueChanged, this, &MainWindow::_apply_step_changes);
    connect(spin_dy, &QSpinBox::valueChanged, this, &MainWindow::_apply_step_changes);
    connect(edit_key, &QComboBox::currentTextChanged, this, &MainWindow::_on_key_text_changed);
    connect(btn_capture_pos, &QPushButton::clicked, this, &MainWindow::_capture_pos);

    connect(btn_job_add, &QPushButton::clicked, this, &MainWindow::_job_add);
    connect(btn_job_edit, &QPushButton::clicked, this, &MainWindow::_job_edit);
    connect(btn_job_del, &QPushButton::clicked, this, &MainWindow::_job_del);
    connect(jobs_table, &QTableWidget::itemDoubleClicked, this,
            &MainWindow::_on_job_table_double_clicked);

    connect(btn_save_settings, &QPushButton::clicked, this, &MainWindow::_save_settings);
}

void MainWindow::_update_controls() {
    const bool recording = recorder->is_recording();
    const bool playing = player->is_running();
    btn_pause->setEnabled(playing);
    btn_play->setEnabled(!recording && !playing);
    btn_record->setEnabled(!recording && !playing);
    btn_stop->setEnabled(true);
    if (storage.macros.size() <= 1) {
        btn_delete_macro->setEnabled(false);
        btn_delete_macro->setToolTip(QStringLiteral("Нельзя удалить последний сценарий."));
    } else if (recording || playing) {
        btn_delete_macro->setEnabled(false);
        btn_delete_macro->setToolTip(
            QStringLiteral("Нельзя удалять сценарии во время записи или воспроизведения."));
    } else {
        btn_delete_macro->setEnabled(true);
        btn_delete_macro->setToolTip(QStringLiteral("Удалить выбранный сценарий."));
    }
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
    btn_pause->setText(QStringLiteral("⏸ Пауза/Продолжить (%1)")
                           .arg(_shown_hotkey(settings::hotkey_pause)));
    btn_play->setText(
        QStringLiteral("▶ Воспроизвести (%1)").arg(_shown_hotkey(settings::hotkey_play)));
}

QList<std::pair<QString, QString>> MainWindow::_hotkey_bindings_from_settings() const {
    return hotkey_bindings_from_settings(storage.settings);
}

QSet<QString> MainWindow::_compute_ignore_keys() const {
    return compute_ignore_keys(storage.settings);
}

bool MainWindow::_save_state() {
    QString error;
    if (storage.save(&error)) return true;
    // One line: the store's message is written for a box.
    statusBar()->showMessage(
        QStringLiteral("Не удалось сохранить данные: %1").arg(error.simplified()));
    return false;
}

bool MainWindow::event(QEvent* event) {
    // A menu sends an empty status tip for every item it goes over and when it closes; shown, it
    // would blank the status bar. Nothing here has a tip of its own, so the message stays.
    if (event->type() == QEvent::StatusTip && static_cast<QStatusTipEvent*>(event)->tip().isEmpty())
        return true;
    return QMainWindow::event(event);
}
