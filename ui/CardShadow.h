#pragma once

#include <QColor>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QWidget>

// A soft shadow under a rounded card, rendered once.
//
// Qt's drop-shadow effect blurs the card afresh on every repaint of anything inside it, and
// hands pieces of that work to the global thread pool while the main thread waits. The card's
// shape never changes, so its shadow is blurred once, when the window is built, and from then
// on painting it is a plain copy.
struct CardShadow
{
    QPixmap pixmap;
    // How far the pixmap reaches past the card on every side.
    int margin = 0;
};

CardShadow renderCardShadow(const QSize &cardSize, int cornerRadius, const QColor &colour,
                            int blurRadius, const QPoint &offset);

// Paints a rendered shadow and nothing else; it lies beneath the card and takes no input.
class CardShadowView final : public QWidget
{
    Q_OBJECT

public:
    CardShadowView(const CardShadow &shadow, const QRect &cardFrame, QWidget *parent);

    const CardShadow &shadow() const { return m_shadow; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CardShadow m_shadow;
};
