// A small SVG writer for the plots: shapes, texts and groups with CSS classes, numbers
// written the same in every locale, texts escaped. The result is a standalone SVG 1.1
// document.
#ifndef SPECLIGHT_HOST_SVG_DOCUMENT_H
#define SPECLIGHT_HOST_SVG_DOCUMENT_H

#include <string>
#include <utility>
#include <vector>

namespace speclight::host {

struct Point {
    double x = 0.0;
    double y = 0.0;
};

class SvgDocument {
  public:
    // `title` becomes the document's <title> (what a viewer shows as its name). Every id
    // the document writes, and every clip it names, begins with `id_prefix`: a page that
    // holds many documents inline keeps its ids unique.
    SvgDocument(double width, double height, const std::string& title,
                const std::string& id_prefix = "");

    double width() const { return width_; }
    double height() const { return height_; }

    void add_style(const std::string& css);
    // A clip rectangle that later groups can name with `clip`.
    void add_clip_rect(const std::string& id, double x, double y, double width, double height);

    // `id` and `clip` may be empty.
    void begin_group(const std::string& id, const std::string& css_class = "",
                     const std::string& clip = "");
    void end_group();

    void line(double x1, double y1, double x2, double y2, const std::string& css_class);
    void rect(double x, double y, double width, double height, const std::string& css_class,
              const std::string& id = "");
    void polyline(const std::vector<Point>& points, const std::string& css_class,
                  const std::string& id = "");
    void polygon(const std::vector<Point>& points, const std::string& css_class,
                 const std::string& id = "");
    void circle(double cx, double cy, double r, const std::string& css_class,
                const std::string& id = "");
    // `anchor`: "start", "middle" or "end"; `rotate` in degrees about (x, y).
    void text(double x, double y, const std::string& text, const std::string& css_class,
              const char* anchor = "start", double rotate = 0.0, const std::string& id = "");

    std::string str() const;

  private:
    static std::string number(double value);
    static std::string attribute(const char* name, const std::string& value);
    std::string id_attribute(const std::string& id) const;
    static std::string points_text(const std::vector<Point>& points);

    double width_;
    double height_;
    std::string title_;
    std::string id_prefix_;
    std::string style_;
    std::string defs_;
    std::string body_;
    int depth_ = 1;
};

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_SVG_DOCUMENT_H
