// Keeps the library non-empty until its first class lands.
namespace tpx_programmer { int placeholder = 0; }
