// A ring whose top quarter is open, turning once per second.
interface SpinnerProps {
  size: number;
  color?: string;
  className?: string;
}

export function Spinner({ size, color = "#38bdf8", className = "" }: SpinnerProps) {
  return (
    <span
      className={`spinner spin ${className}`}
      role="status"
      aria-label="Working"
      style={{ width: size, height: size, borderColor: color, borderTopColor: "transparent" }}
    />
  );
}
