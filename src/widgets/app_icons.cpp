/*
 * Paints each icon kind on a 24-unit design grid with a 2-unit, round-capped pen, then wraps the
 * pixmap in a QIcon.
 */
#include "widgets/app_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

QIcon AppIcons::icon(Kind kind, const QColor &color, int size)
{
    // The pixmap has twice the requested size in pixels, for example 48 by 48 for size 24. The
    // scale maps the 24-unit grid onto it at 2 pixels per unit.
    QPixmap pm(size * 2, size * 2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(pm.width() / 24.0, pm.height() / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    switch (kind) {
    case AddCircle:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 16.5));
        p.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
        break;
    case PhotoLibrary:
        p.drawRoundedRect(QRectF(7, 3, 14, 14), 2, 2);
        p.drawPolyline(QPolygonF({QPointF(3, 7), QPointF(3, 21), QPointF(17, 21)}));
        p.drawPolyline(QPolygonF({QPointF(8.5, 15), QPointF(12, 10.5), QPointF(14.5, 13), QPointF(16.5, 11), QPointF(19.5, 15)}));
        break;
    case Handyman:
        p.drawLine(QPointF(5, 19), QPointF(13, 11));
        p.drawEllipse(QPointF(16, 8), 4, 4);
        p.drawLine(QPointF(11, 5), QPointF(19, 19));
        break;
    case Group:
        p.drawEllipse(QPointF(9, 8), 3.2, 3.2);
        p.drawEllipse(QPointF(16.5, 9), 2.6, 2.6);
        // Arc angles are in sixteenths of a degree. A start of 0 with a span of 180*16 draws the
        // upper half of the ellipse as the shoulders.
        p.drawArc(QRectF(3, 13, 12, 10), 0, 180 * 16);
        p.drawArc(QRectF(13, 14, 8, 8), 0, 180 * 16);
        break;
    case Back:
        p.drawLine(QPointF(20, 12), QPointF(5, 12));
        p.drawPolyline(QPolygonF({QPointF(11, 6), QPointF(5, 12), QPointF(11, 18)}));
        break;
    case Settings: {
        p.drawEllipse(QPointF(12, 12), 3, 3);
        QPainterPath gear;
        for (int i = 0; i < 8; ++i) {
            // Eight spokes at 45 degree steps run from radius 6.5 to 9 around (12,12). For
            // example, i=0 draws from (18.5,12) to (21,12).
            const double a = i * M_PI / 4;
            p.drawLine(QPointF(12 + 6.5 * qCos(a), 12 + 6.5 * qSin(a)), QPointF(12 + 9 * qCos(a), 12 + 9 * qSin(a)));
        }
        p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
        break;
    }
    }
    // Painting ends here so the finished pixmap is what goes into the icon.
    p.end();
    return QIcon(pm);
}
