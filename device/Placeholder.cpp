// Keeps the library non-empty until its first class lands.
namespace tpx_device { int placeholder = 0; }
