// Keeps the library non-empty until its first class lands.
namespace tpx_widgets { int placeholder = 0; }
