// A ring in the accent colour whose top quarter is open, turning once per second.
interface SpinnerProps {
  size: number;
  className?: string;
}

export function Spinner({ size, className = "" }: SpinnerProps) {
  return (
    <span
      className={`spinner spin ${className}`}
      role="status"
      aria-label="Working"
      style={{ width: size, height: size }}
    />
  );
}
