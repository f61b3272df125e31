/*
 * Renders a card's drop shadow once into a pixmap and shows it in a widget that draws nothing
 * else. The shadow comes from Qt's drop-shadow effect, run once over a white rounded-rectangle
 * image inside a throwaway graphics scene. The margin that renderCardShadow returns is what
 * CardShadowView uses to grow the card frame, so the pixmap's edges line up with the card only
 * when the view is given the same CardShadow and the card's own frame.
 */
#include "ui/CardShadow.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

CardShadow renderCardShadow(const QSize &cardSize, int cornerRadius, const QColor &colour,
                            int blurRadius, const QPoint &offset)
{
    CardShadow shadow;
    // Leaves room for the blur plus the larger offset component: blur 20 with offset (0, 8) gives
    // a margin of 28, so the image is 56 pixels wider and taller than the card.
    shadow.margin = blurRadius + std::max(std::abs(offset.x()), std::abs(offset.y()));
    const QSize size = cardSize + QSize(2 * shadow.margin, 2 * shadow.margin);

    // The card's shape, in white: the card covers it, so only the shadow around it shows.
    QImage shape(size, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRect(QPoint(shadow.margin, shadow.margin), cardSize),
                                cornerRadius, cornerRadius);
    }

    // Qt's own drop-shadow effect, run once here.
    QGraphicsScene scene;
    scene.setSceneRect(QRectF(QPointF(0, 0), QSizeF(size)));
    QGraphicsPixmapItem *item = scene.addPixmap(QPixmap::fromImage(shape));
    auto *dropShadow = new QGraphicsDropShadowEffect;
    dropShadow->setColor(colour);
    dropShadow->setBlurRadius(blurRadius);
    dropShadow->setOffset(offset);
    item->setGraphicsEffect(dropShadow);

    QImage blurred(size, QImage::Format_ARGB32_Premultiplied);
    blurred.fill(Qt::transparent);
    {
        QPainter painter(&blurred);
        scene.render(&painter, QRectF(blurred.rect()), scene.sceneRect());
    }
    shadow.pixmap = QPixmap::fromImage(blurred);
    return shadow;
}

CardShadowView::CardShadowView(const CardShadow &shadow, const QRect &cardFrame, QWidget *parent)
    : QWidget(parent), m_shadow(shadow)
{
    setGeometry(cardFrame.adjusted(-shadow.margin, -shadow.margin, shadow.margin, shadow.margin));
    // Lets clicks pass through to the card and the widgets beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CardShadowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_shadow.pixmap);
}
