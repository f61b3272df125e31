/*
 * Builds a Qt message box from an AlertRequest, with the warning or question icon and one action
 * button per title, runs it modally, and turns the clicked button back into its index in the
 * request's list.
 */
#include "ui/Alert.h"

#include <QMessageBox>
#include <QPushButton>

int showModalAlert(QWidget *parent, const AlertRequest &request)
{
    QMessageBox box(parent);
    box.setWindowTitle(QStringLiteral("Pelmar Didiroruv Installer"));
    box.setIcon(request.warning ? QMessageBox::Warning : QMessageBox::Question);
    box.setText(request.message);
    box.setInformativeText(request.informativeText);
    QList<QPushButton *> buttons;
    for (const QString &title : request.buttons)
        buttons.append(box.addButton(title, QMessageBox::ActionRole));
    if (!buttons.isEmpty()) {
        box.setDefaultButton(buttons.first());
        box.setEscapeButton(buttons.last());
    }
    box.exec();
    // When no listed button was clicked, clickedButton() gives null and indexOf answers -1, the
    // dismissal value.
    return int(buttons.indexOf(qobject_cast<QPushButton *>(box.clickedButton())));
}
