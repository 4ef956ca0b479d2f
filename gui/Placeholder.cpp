// Keeps the library non-empty until its first class lands.
namespace tpx_gui { int placeholder = 0; }
