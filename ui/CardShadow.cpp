#include "ui/CardShadow.h"

#include <QGraphicsBlurEffect>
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
    shadow.margin = blurRadius + std::max(std::abs(offset.x()), std::abs(offset.y()));
    const QSize size = cardSize + QSize(2 * shadow.margin, 2 * shadow.margin);

    QImage shape(size, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRect(QPoint(shadow.margin, shadow.margin) + offset, cardSize),
                                cornerRadius, cornerRadius);
    }

    // Qt's own blur, the one its drop-shadow effect uses, run once here.
    QGraphicsScene scene;
    scene.setSceneRect(QRectF(QPointF(0, 0), QSizeF(size)));
    QGraphicsPixmapItem *item = scene.addPixmap(QPixmap::fromImage(shape));
    auto *blur = new QGraphicsBlurEffect;
    blur->setBlurRadius(blurRadius);
    blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
    item->setGraphicsEffect(blur);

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
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CardShadowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_shadow.pixmap);
}
