#pragma once

#include <QWidget>

class QPushButton;
class QTableWidget;
class QTableWidgetItem;

// The «Планировщик» tab: the jobs table and its buttons. The window fills the table and answers
// the signals.
class JobsPane : public QWidget {
    Q_OBJECT

public:
    explicit JobsPane(QWidget* parent = nullptr);

    QTableWidget* jobs_table = nullptr;
    QPushButton* btn_job_add = nullptr;
    QPushButton* btn_job_edit = nullptr;
    QPushButton* btn_job_del = nullptr;

signals:
    void add_requested();
    void edit_requested();
    void delete_requested();
    void job_double_clicked(QTableWidgetItem* item);
};
