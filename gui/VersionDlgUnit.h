#pragma once
// The "Korvan Version" dialog: the identified model and its four identification numbers.

#include <QDialog>

class QLabel;
class QLineEdit;
struct TVersionDecision;

class TVersionDlg : public QDialog
{
    Q_OBJECT
public:
    explicit TVersionDlg(QWidget *parent = nullptr);

    QLabel *NameLabel = nullptr;
    QLineEdit *ProductEdit = nullptr;
    QLineEdit *ProjectEdit = nullptr;
    QLineEdit *MajorEdit = nullptr;
    QLineEdit *MinorEdit = nullptr;

    void ShowVersion(const TVersionDecision &version);
};
