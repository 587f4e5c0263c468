# Reference values for least absolute deviations, inequality-restricted least squares and
# the linear programs of MINIMIZE/MAXIMIZE;Alg=SI (tests/engine/linear/regress_lad_icls_test.cpp,
# tests/scripts/linear_program.tbk). Debian: r-base-core r-cran-quantreg r-cran-quadprog
# r-cran-lpsolve. Run from the source root:
#   Rscript tests/oracle/linear/make_lad_icls_oracle.R
library(quantreg)
library(quadprog)
library(lpSolve)
out <- "tests/oracle/linear/lad_icls_reference.txt"
lines <- c("# written by make_lad_icls_oracle.R")
put <- function(key, v) lines <<- c(lines, paste(key, paste(sprintf("%.15g", v), collapse = " ")))

# LAD: quantreg's engel data, median regression (its solution is unique).
data(engel)
write.csv(engel, "tests/oracle/linear/engel.csv")
f <- rq(foodexp ~ income, tau = 0.5, data = engel)
put("lad_engel_b", coef(f))                       # (Intercept), income
put("lad_engel_sumabs", sum(abs(resid(f))))
e <- resid(f)
put("lad_engel_ssr", sum(e^2))
put("lad_engel_r2", 1 - sum(e^2) / sum((engel$foodexp - mean(engel$foodexp))^2))

# ICLS: mtcars, mpg on ONE, wt, hp, qsec with qsec <= 0.3 (active) and wt >= -10 (inactive).
X <- cbind(1, mtcars$wt, mtcars$hp, mtcars$qsec)
y <- mtcars$mpg
D <- crossprod(X); d <- crossprod(X, y)
A <- cbind(c(0, 0, 0, -1), c(0, 1, 0, 0))        # columns: -qsec >= -0.3, wt >= -10
s <- solve.QP(D, d, A, c(-0.3, -10))
put("icls_mtcars_b", s$solution)
put("icls_mtcars_active", length(s$iact))
ssr <- sum((y - X %*% s$solution)^2)
ssr_u <- sum(resid(lm(y ~ X - 1))^2)
N <- nrow(X); K <- ncol(X); J <- length(s$iact)
F <- ((ssr - ssr_u) / J) / (ssr_u / (N - K))
put("icls_mtcars_F", c(F, pf(F, J, N - K, lower.tail = FALSE)))
put("icls_mtcars_ssr", ssr)
# All constraints inactive: the least-squares coefficients.
s0 <- solve.QP(D, d, A[, 2, drop = FALSE], -10)
put("icls_inactive_b", s0$solution)
put("ols_mtcars_b", coef(lm(mpg ~ wt + hp + qsec, data = mtcars)))
# An equality with an inequality: wt + hp = -4.5 (equality first), qsec <= 0.3.
s2 <- solve.QP(D, d, cbind(c(0, 1, 1, 0), c(0, 0, 0, -1)), c(-4.5, -0.3), meq = 1)
put("icls_mtcars_eq_b", s2$solution)

# The quadratic program alone: solve.QP's own example, with the first row as an equality too.
Dq <- diag(3); dq <- c(0, 5, 0)
Aq <- matrix(c(-4, -3, 0, 2, 1, 0, 0, -2, 1), 3)
qp <- solve.QP(Dq, dq, Aq, c(-8, 2, 0))
put("qp_example_b", qp$solution)
put("qp_example_multipliers", qp$Lagrangian)
put("qp_example_eq_b", solve.QP(Dq, dq, Aq, c(-8, 2, 0), meq = 1)$solution)

# LP: max 3 x1 + 5 x2 subject to x1 <= 4, 2 x2 <= 12, 3 x1 + 2 x2 <= 18, x >= 0.
lp1 <- lp("max", c(3, 5), rbind(c(1, 0), c(0, 2), c(3, 2)), rep("<=", 3), c(4, 12, 18))
put("lp_max_objective", lp1$objval)
put("lp_max_solution", lp1$solution)
# The same problem as a minimum of -C.
lp2 <- lp("min", c(-3, -5), rbind(c(1, 0), c(0, 2), c(3, 2)), rep("<=", 3), c(4, 12, 18))
put("lp_min_objective", lp2$objval)
# Infeasible (x1 + x2 >= 20 with the rows above) and unbounded (max x1 + x2, x1 - x2 <= 1).
lp3 <- lp("max", c(3, 5), rbind(c(1, 0), c(0, 2), c(3, 2), c(1, 1)), c(rep("<=", 3), ">="),
          c(4, 12, 18, 20))
put("lp_infeasible_status", lp3$status)          # 2: no feasible solution
lp4 <- lp("max", c(1, 1), rbind(c(1, -1)), "<=", 1)
put("lp_unbounded_status", lp4$status)           # 3: unbounded
writeLines(lines, out)
