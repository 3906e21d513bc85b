#pragma once

#include <QWidget>

class ColumnFit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

// The «Планировщик» tab: the jobs table and its buttons. The window fills the table and answers
// the signals.
class JobsPane : public QWidget {
    Q_OBJECT

public:
    explicit JobsPane(QWidget* parent = nullptr);

    // After the rows changed: the columns take the widths their texts need, and the rows the
    // height of their wrapped texts.
    void fit_to_rows();
    // The width the table needs to show every column whole, its frame included. A vertical scroll
    // bar, when so many jobs come, takes its width from the last column, which stretches.
    int fitted_width() const;

    QTableWidget* jobs_table = nullptr;
    QPushButton* btn_job_add = nullptr;
    QPushButton* btn_job_edit = nullptr;
    QPushButton* btn_job_del = nullptr;

signals:
    void add_requested();
    void edit_requested();
    void delete_requested();
    void job_double_clicked(QTableWidgetItem* item);

private:
    QList<int> _widths(int room) const;

    ColumnFit* _fit = nullptr;
};
