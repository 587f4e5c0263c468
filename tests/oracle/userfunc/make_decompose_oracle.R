# Reference values for DECOMPOSE on the spector data: the model estimated on psi = 1 (a),
# psi = 0 (b) and both, the averages of the fitted function with each coefficient set over
# each sample, and the Wald statistic of the difference of the two samples' coefficients.
# Probit: the covariance is the inverse of the actual (observed) Hessian, the one Newton's
# method ends with. Regression: the least-squares covariance; with Theta = w the third set is
# w b(a) + (1 - w) b(b). A linear function given by ;Function= is fitted by NLSQ.
# Writes decompose_reference.txt ("key v1 v2 ...").
# Run: Rscript make_decompose_oracle.R   (from this folder)
d <- read.csv("spector.csv")
names(d) <- tolower(names(d))
out <- character(0)
put <- function(key, v) out <<- c(out, paste(key, paste(sprintf("%.15g", v), collapse = " ")))
a <- d[d$psi == 1, ]; b <- d[d$psi == 0, ]
X <- function(s) cbind(1, s$gpa, s$tuce)

probit <- function(s) {
  f <- glm(grade ~ gpa + tuce, family = binomial(link = "probit"), data = s,
           control = glm.control(epsilon = 1e-14, maxit = 100))
  beta <- coef(f); x <- X(s); q <- 2 * s$grade - 1; z <- drop(x %*% beta)
  lam <- q * dnorm(q * z) / pnorm(q * z)
  H <- -t(x) %*% (x * (lam * (lam + z)))
  list(b = beta, V = solve(-H))
}
linear <- function(s) {
  f <- lm(grade ~ gpa + tuce, data = s)
  list(b = coef(f), V = vcov(f))
}
emit <- function(tag, fit, fn, w) {
  fa <- fit(a); fb <- fit(b); fp <- fit(d)
  third <- if (w > 0) w * fa$b + (1 - w) * fb$b else fp$b
  sets <- list(fa$b, fb$b, third)
  F <- sapply(sets, function(beta) c(mean(fn(X(a) %*% beta)), mean(fn(X(b) %*% beta))))
  put(paste0(tag, "_F"), F)  # F(a,a) F(a,b) F(b,a) F(b,b) F(*,a) F(*,b): set, then sample
  dlt <- fa$b - fb$b
  W <- drop(t(dlt) %*% solve(fa$V + fb$V) %*% dlt)
  put(paste0(tag, "_wald"), c(W, length(dlt), pchisq(W, length(dlt), lower.tail = FALSE)))
  put(paste0(tag, "_n"), c(nrow(a), nrow(b)))
}
# DECOMPOSE;Function= fits the function by NLSQ, whose covariance is (e'e / n) (J'J)^-1.
nlsq <- function(s) {
  f <- lm(grade ~ gpa + tuce, data = s); x <- X(s)
  list(b = coef(f), V = sum(residuals(f)^2) / nrow(s) * solve(t(x) %*% x))
}
emit("probit", probit, pnorm, 0)
emit("nlsq_linear", nlsq, identity, 0)
emit("regress_weighted", linear, identity, 0.5)
writeLines(c("# written by make_decompose_oracle.R", out), "decompose_reference.txt")
